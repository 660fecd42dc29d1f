@echo off
rem The launcher's end-to-end tests on this machine, without any build tools. Start this from an
rem elevated command prompt, in whatever folder the kit was unpacked to. Arguments go to every
rem test program (for instance --gtest_filter=Launch.*). Each program x_tests.exe writes its
rem GoogleTest report x_tests.xml beside it (under %TEMP%\launcher-selftest where the kit's
rem folder cannot be written); the last line counts the cases over all programs, passed, failed
rem and skipped, and the exit status is 0 only when none failed. A refusal before any case runs
rem (not elevated, a kit not whole, a folder too deep) is one line saying what to do, status 2.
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
for %%h in (elevation_check.exe report_summary.exe folder_check.exe) do (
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

rem The cases' folders and the reports lie in the kit's folder, or, where that cannot be written
rem (a share, a CD), in a folder of the kit's own under %TEMP%, which the test programs are told.
set "work=%CD%"
(type nul > ".\write-test.tmp") 2>nul
if exist ".\write-test.tmp" goto writable
set "work=%TEMP%\launcher-selftest"
set "LAUNCHER_KIT_WORK=%TEMP%\launcher-selftest"
mkdir "%TEMP%\launcher-selftest" 2>nul
echo The kit's folder cannot be written: the reports and case folders go to "%TEMP%\launcher-selftest".
goto work_chosen
:writable
del ".\write-test.tmp"
:work_chosen
.\folder_check.exe "%work%"
if errorlevel 1 goto leave

rem A report left from an earlier run must not stand in for a program that fails to write one.
del /q "%work%\*_tests.xml" 2>nul
for %%p in (*_tests.exe) do (
    echo == %%p
    ".\%%p" "--gtest_output=xml:%work%\%%~np.xml" %*
)

rem The verdict is the last line, whatever happened: a summary that cannot count is a failure.
rem A passing run leaves nothing behind but its reports; a failing one keeps its case folders.
.\report_summary.exe "%work%" > "%work%\summary.txt"
set status=%errorlevel%
if not %status%==0 set status=1
if %status%==0 rd /s /q "%work%\e2e-work" 2>nul
if not "%work%"=="%CD%" echo The reports are in "%work%".
findstr /r /c:"^[0-9]* passed, [0-9]* failed, [0-9]* skipped" "%work%\summary.txt" >nul 2>nul
if errorlevel 1 goto no_count
type "%work%\summary.txt"
del "%work%\summary.txt"
goto leave
:no_count
echo report_summary.exe could not count the cases: counted as one failed case.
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
