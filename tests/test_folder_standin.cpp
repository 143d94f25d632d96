// A stand-in for a program of the Windows test folder, with the same main, for the test of
// run-windows-tests.cmd (test_folder_test.sh). Copied under a program's name (unit_tests.exe),
// it ends as the environment variable PEBITS_STANDIN_<that name> (PEBITS_STANDIN_unit_tests) says:
//   passes    one test that passes; the run goes to its end
//   exits     exit status 0 before any test runs
//   killed    ended from outside while its test runs: it has taskkill /f end it by its process
//             id, as a person or a runner's timeout would (exit status 1 on Windows; Wine 8 gave 0)
//   ended     ended from outside while its test runs with exit status 0: a copy of itself calls
//             TerminateProcess on it, as any program that holds its handle may
//   fails     a test that fails, and exit status 0 all the same
//   skips     a test that skips (GTEST_SKIP), and one that passes
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "analyzer/long_path.h"

namespace {

using pebits::kMaxPath;

std::wstring behaviour() {
    wchar_t path[kMaxPath] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, kMaxPath);
    std::wstring name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    name = L"PEBITS_STANDIN_" + name.substr(0, name.rfind(L'.'));
    wchar_t value[32] = {};
    const DWORD got = ::GetEnvironmentVariableW(name.c_str(), value, 32);
    return got > 0 && got < 32 ? value : L"";
}

// The copy that "ended" starts: it ends the process PEBITS_STANDIN_END names, with status 0.
[[maybe_unused]] const bool endsAnother = [] {
    wchar_t value[16] = {};
    const DWORD got = ::GetEnvironmentVariableW(L"PEBITS_STANDIN_END", value, 16);
    if (got == 0 || got >= 16) return false;
    const HANDLE target = ::OpenProcess(PROCESS_TERMINATE, FALSE, std::wcstoul(value, nullptr, 10));
    const bool ended = target != nullptr && ::TerminateProcess(target, 0);
    std::_Exit(ended ? 0 : 1);
}();

[[maybe_unused]] const bool exitsBeforeItsRun = [] {
    if (behaviour() != L"exits") return false;
    std::printf("stand-in: exits with status 0 before its run\n");
    std::exit(0);
}();

TEST(StandIn, RunsAsItIsTold) {
    const std::wstring how = behaviour();
    ASSERT_TRUE(how == L"passes" || how == L"killed" || how == L"ended" || how == L"fails" || how == L"skips")
        << "PEBITS_STANDIN_<name> is not set";
    if (how == L"killed" || how == L"ended") {
        std::wstring command;
        if (how == L"killed") {
            wchar_t system[kMaxPath] = {};
            ASSERT_GT(::GetSystemDirectoryW(system, kMaxPath), 0u);
            command =
                L"\"" + std::wstring(system) + L"\\taskkill.exe\" /f /pid " + std::to_wstring(::GetCurrentProcessId());
        } else {
            wchar_t self[kMaxPath] = {};
            const DWORD length = ::GetModuleFileNameW(nullptr, self, kMaxPath);
            ASSERT_TRUE(length > 0 && length < kMaxPath);
            command = L"\"" + std::wstring(self, length) + L"\"";
            ASSERT_TRUE(
                ::SetEnvironmentVariableW(L"PEBITS_STANDIN_END", std::to_wstring(::GetCurrentProcessId()).c_str()));
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION killer{};
        std::printf("stand-in: waits to be ended from outside\n");
        std::fflush(stdout);
        ASSERT_TRUE(
            ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &killer));
        ::CloseHandle(killer.hThread);
        ::WaitForSingleObject(killer.hProcess, 30000);
        ::CloseHandle(killer.hProcess);
        ::Sleep(1000);
        ADD_FAILURE() << "stand-in: it was not ended from outside";
    }
    if (how == L"fails") {
        std::atexit([] { std::_Exit(0); });
        ADD_FAILURE() << "stand-in: a failure, and exit status 0";
    }
}

TEST(StandIn, SkipsWhenTold) {
    if (behaviour() == L"skips") GTEST_SKIP() << "stand-in: told to skip";
}

}  // namespace
