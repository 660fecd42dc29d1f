@echo off
rem The launcher's end-to-end tests on this machine, without any build tools. Start this from an
rem elevated command prompt, in whatever folder the kit was unpacked to. Arguments go to every
rem test program (for instance --gtest_filter=Launch.*). Each program x_tests.exe writes its
rem GoogleTest report x_tests.xml beside it; the last line counts the cases over all programs,
rem and the exit status is 0 only when every case passed.
setlocal
cd /d "%~dp0"

elevation_check.exe
if errorlevel 1 (
    echo The launcher under test asks for elevation, so start run-tests.cmd from a command prompt opened with "Run as administrator".
    exit /b 2
)

rem A report left from an earlier run must not stand in for a program that fails to write one.
del /q *_tests.xml 2>nul
for %%p in (*_tests.exe) do (
    echo == %%p
    "%%p" --gtest_output=xml:%%~np.xml %*
)

rem A passing run leaves nothing behind but its reports; a failing one keeps its case folders.
report_summary.exe > summary.txt
set status=%errorlevel%
if %status%==0 rd /s /q e2e-work 2>nul
type summary.txt
del summary.txt
exit /b %status%
