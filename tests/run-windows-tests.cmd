@echo off
rem Runs the Windows test programs of one pebits build from the folder that holds this script,
rem pebits.exe, the programs and their fixtures (the build's windows-tests folder).
rem
rem   run-windows-tests.cmd             every program: the unit suites, the DLL search, USER32,
rem                                     the boxes
rem   run-windows-tests.cmd nodesktop   only the programs that need no interactive desktop: the
rem                                     unit suites and the DLL search
rem
rem Prints each program's output and what ran. Exit status: 0 when every program that was to
rem run was there and passed, 1 when one failed or was missing, 2 for a wrong argument. A
rem program passes by its own report, GoogleTest's XML (in this folder's reports\), which it
rem writes only once its run is over: its exit status alone would pass a program ended
rem from outside with status 0 (TerminateProcess sets any) or one that exits 0 having run nothing. A
rem skipped case has not passed: with CI=true (as GitHub's runners set it) it fails its program,
rem as under CI=true ./test; otherwise the program passes with a warning. Either way the report's
rem line of each skipped case, which names it, is printed.
setlocal
set mode=%~1
if "%mode%"=="" goto start
if /i "%mode%"=="nodesktop" goto start
echo usage: run-windows-tests.cmd [nodesktop]
exit /b 2

:start
rem Wine's cmd takes a cd that worked for a failure after "||": the script's own name tells.
cd /d "%~dp0"
if exist "%~nx0" goto programs_here
echo == FAILED: cannot enter the folder %~dp0
exit /b 1

:programs_here
set passed=0
set failed=0
set reports=%CD%\reports
if not exist "%reports%" mkdir "%reports%"
ver
echo == test folder: %CD%
if exist pebits.exe goto programs
echo == FAILED: no pebits.exe in this folder
set /a failed+=1

:programs
call :run unit_tests.exe
rem In a folder of its own, with the DLLs it must not load.
call :run dll-search\dll_search_test.exe
if /i "%mode%"=="nodesktop" goto nodesktop
call :run user32_test.exe
call :run boxes_test.exe
goto summary

:nodesktop
echo == left out: user32_test.exe and boxes_test.exe, which show message boxes and find them
echo    on the screen: they need an interactive desktop

:summary
echo == run-windows-tests: %passed% passed, %failed% failed
if not "%failed%"=="0" exit /b 1
exit /b 0

rem :run PROGRAM  runs one test program of this folder and counts it passed or failed.
:run
echo == %~1
if exist "%~1" goto run_it
echo == %~1: FAILED, not in this folder
set /a failed+=1
exit /b 0
:run_it
rem An old report must not stand for this run.
set report=%reports%\%~n1.xml
if exist "%report%" del "%report%"
if not exist "%report%" goto run_now
echo == %~1: FAILED, cannot remove the old report %report%
set /a failed+=1
exit /b 0
:run_now
".\%~1" "--gtest_output=xml:%report%"
set status=%errorlevel%
if not "%status%"=="0" goto run_failed
rem find, not findstr, which Wine 8.0 (Debian 12's) had only as a stub that found nothing and
rem answered 0; by its full path, past any other find on the PATH. errorlevel 0 means a match.
if not exist "%report%" goto run_unfinished
set find_exe=%SystemRoot%\System32\find.exe
"%find_exe%" "<testsuites " "%report%" >nul
if errorlevel 1 goto run_unfinished
"%find_exe%" "<testsuites tests=""0"" " "%report%" >nul
if not errorlevel 1 goto run_nothing
"%find_exe%" "<failure" "%report%" >nul
if not errorlevel 1 goto run_failures
"%find_exe%" "result=""skipped""" "%report%" >nul
if not errorlevel 1 goto run_skipped
echo == %~1: passed
set /a passed+=1
exit /b 0
:run_failed
echo == %~1: FAILED, exit status %status%
set /a failed+=1
exit /b 0
:run_unfinished
echo == %~1: FAILED, its run did not finish: exit status 0, but no report %report%
set /a failed+=1
exit /b 0
:run_nothing
echo == %~1: FAILED, it ran no test
set /a failed+=1
exit /b 0
:run_failures
echo == %~1: FAILED, exit status 0, but failures in its report %report%
set /a failed+=1
exit /b 0
:run_skipped
if /i not "%CI%"=="true" goto run_skipped_here
echo == %~1: FAILED, cases were skipped, which with CI=true fails; each is named here:
"%find_exe%" "result=""skipped""" "%report%"
set /a failed+=1
exit /b 0
:run_skipped_here
echo == %~1: passed, WARNING: cases were skipped, which have not passed (with CI=true they fail):
"%find_exe%" "result=""skipped""" "%report%"
set /a passed+=1
exit /b 0
