@echo off
rem The launcher's end-to-end tests on this machine, without any build tools. Start this from an
rem elevated command prompt, in whatever folder the kit was unpacked to. Arguments go to every
rem test program (for instance --gtest_filter=Launch.*). Each program x_tests.exe writes its
rem GoogleTest report x_tests.xml beside it; the last line counts the cases over all programs,
rem and the exit status is 0 only when every case passed.
rem Its own lines run alike in any cmd.exe, whatever the caller set: with delayed expansion on,
rem a "!" in the kit's folder name would be lost.
setlocal EnableExtensions DisableDelayedExpansion
set status=3

rem From here on the kit's folder is the current one, and its programs are called by their path
rem there (.\), never by bare name, which cmd need not look for in the current folder. pushd,
rem unlike cd, also enters a folder on a network share, through a drive letter of its own.
rem Wine's cmd, unlike Windows', loses a percent sign of the folder's name from the folder it
rem gives the script; the path the script was started by keeps it.
pushd "%~dp0" 2>nul
if not exist ".\%~nx0" for %%s in ("%~0") do pushd "%%~dps" 2>nul
if not exist ".\%~nx0" (
    echo run-tests.cmd cannot change into its own folder "%~dp0".
    goto end
)
for %%h in (elevation_check.exe report_summary.exe) do (
    if not exist ".\%%h" (
        for %%d in (.) do echo The kit is not whole: %%h is missing from "%%~fd". Unpack the whole zip again.
        goto leave
    )
)

.\elevation_check.exe
set elevation=%errorlevel%
if %elevation%==1 (
    echo The launcher under test asks for elevation, so start run-tests.cmd from a command prompt opened with "Run as administrator".
    set status=2
    goto leave
)
if not %elevation%==0 (
    echo elevation_check.exe could not run: exit status %elevation%.
    goto leave
)

rem A report left from an earlier run must not stand in for a program that fails to write one.
del /q *_tests.xml 2>nul
for %%p in (*_tests.exe) do (
    echo == %%p
    ".\%%p" --gtest_output=xml:%%~np.xml %*
)

rem A passing run leaves nothing behind but its reports; a failing one keeps its case folders.
.\report_summary.exe > summary.txt
set status=%errorlevel%
if %status%==0 rd /s /q e2e-work 2>nul
type summary.txt
del summary.txt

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
