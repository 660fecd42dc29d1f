@echo off
rem The launcher's end-to-end tests on this machine, without any build tools. Start this from an
rem elevated command prompt, in whatever folder the kit was unpacked to. Arguments go to every
rem test program (for instance --gtest_filter=Launch.*). Each program x_tests.exe writes its
rem GoogleTest report x_tests.xml beside it (in launcher-selftest of the temporary folder where
rem the kit's folder cannot be written); the last line counts the cases over all programs,
rem passed, failed and skipped, and the exit status is 0 only when none failed. A refusal before
rem any case runs (not elevated, a kit not whole, a folder too deep, a temporary folder that cannot
rem be written, another run in the same folder) is one line saying what to
rem do, with status 2. No comment here names a variable: Wine's cmd expands it even there.
rem Its own lines run alike in any cmd.exe, whatever the caller set: with delayed expansion on,
rem a "!" in the kit's folder name would be lost.
setlocal EnableExtensions DisableDelayedExpansion
rem Refusals before any case runs end with status 2, a run of the cases with the verdict's.
set status=2

rem From here on the kit's folder is the current one, and its programs are called by their path
rem there (.\), never by bare name, which cmd need not look for in the current folder. pushd,
rem unlike cd, also enters a folder on a network share, through a drive letter of its own.
rem Wine's cmd, unlike Windows', loses a percent sign of the folder's name from the folder it
rem gives the script; the path the script was started by keeps it.
pushd "%~dp0" 2>nul
if not exist ".\%~nx0" for %%s in ("%~0") do pushd "%%~dps" 2>nul
if not exist ".\%~nx0" (
    echo run-tests.cmd cannot change into its own folder "%~dp0": copy the kit into a local folder and start it there.
    goto end
)
for %%h in (elevation_check.exe report_summary.exe folder_check.exe run_lock.exe time_limit.exe) do (
    if not exist ".\%%h" (
        for %%d in (.) do echo The kit is not whole: %%h is missing from "%%~fd". Unpack the whole zip again.
        goto leave
    )
)

.\elevation_check.exe
set elevation=%errorlevel%
if %elevation%==1 (
    echo The launcher under test asks for elevation, so start run-tests.cmd from a command prompt opened with "Run as administrator".
    goto leave
)
if not %elevation%==0 (
    echo elevation_check.exe could not run ^(exit status %elevation%^): unpack the whole zip again.
    goto leave
)
rem The cases make files in the temporary folder too, wherever the kit's folder is.
.\folder_check.exe --temporary
if errorlevel 1 goto leave

rem The cases' folders and the reports lie in the kit's folder, or, where that cannot be written
rem (a share, a CD), in a folder of the kit's own in the temporary folder, which the test
rem programs are told. The kit's own is named ".": Wine's CD variable loses a percent sign of
rem its name, as said above.
set "work=."
.\folder_check.exe .
if errorlevel 3 goto read_only
if errorlevel 1 goto leave
goto work_chosen
:read_only
set "work=%TEMP%\launcher-selftest"
set "LAUNCHER_KIT_WORK=%TEMP%\launcher-selftest"
mkdir "%TEMP%\launcher-selftest" 2>nul
.\folder_check.exe "%TEMP%\launcher-selftest"
if errorlevel 3 (
    echo Neither the kit's folder nor "%TEMP%\launcher-selftest" can be written: unpack the kit into a folder you can write to.
    goto leave
)
if errorlevel 1 goto leave
echo The kit's folder cannot be written: the reports and case folders go to "%TEMP%\launcher-selftest".
:work_chosen
rem One run at a time in a work folder: a second one would share its cases' folders and reports.
.\run_lock.exe take "%work%"
if errorlevel 1 goto leave

rem A report left from an earlier run must not stand in for a program that fails to write one,
rem nor an earlier run's record of programs left running count against this one.
del /q "%work%\*_tests.xml" "%work%\*_tests.left-running.txt" 2>nul
rem Each program has a time limit, so that no fault holds the kit for ever; one that is ended
rem writes no report and counts as failed. LAUNCHER_KIT_PROGRAM_SECONDS sets another. Whatever
rem a program leaves running after its end is ended, and written in its record, which counts as
rem a failed case.
set "program_seconds=1800"
if defined LAUNCHER_KIT_PROGRAM_SECONDS set "program_seconds=%LAUNCHER_KIT_PROGRAM_SECONDS%"
for %%p in (*_tests.exe) do (
    echo == %%p
    .\time_limit.exe "%program_seconds%" "%work%\%%~np.left-running.txt" ".\%%p" "--gtest_output=xml:%work%\%%~np.xml" %*
)

rem The verdict is the last line, whatever happened: a summary that cannot count is a failure.
rem report_summary.exe also removes the case folders of a run in which no case failed, so that
rem it leaves nothing behind but its reports; a failing one keeps them to look at.
if not "%work%"=="." echo The reports are in "%work%".
.\report_summary.exe "%work%"
set status=%errorlevel%
.\run_lock.exe give "%work%"
if %status%==0 goto leave
if %status%==1 goto leave
echo report_summary.exe could not count the cases ^(exit status %status%^): counted as one failed case.
echo 0 passed, 1 failed, 0 skipped
set status=1

:leave
popd
:end
call :hold_own_window
exit /b %status%

rem Started by a double click or "Run as administrator", the script has a window of its own that
rem closes as it ends: it stays until a key is pressed. Those start it as cmd.exe /c with its
rem quoted path; a prompt, another script or a CI run start it otherwise.
:hold_own_window
if defined CI exit /b
setlocal EnableDelayedExpansion
set "line=!cmdcmdline!"
if not defined line exit /b
set "rest=!line:run-tests.cmd"=!"
if not "!rest!"=="!line!" (
    echo.
    pause
)
exit /b
