// A stand-in for a program of the Windows test folder, with the same main, for the test of
// run-windows-tests.cmd (test_folder_test.sh). Copied under a program's name (unit_tests.exe),
// it ends as the environment variable PEBITS_STANDIN_<that name> (PEBITS_STANDIN_unit_tests) says:
//   passes    one test that passes; the run goes to its end
//   exits     exit status 0 before any test runs
//   ended     ended with exit status 0 while its test runs, as Wine reports a program killed
//             from outside
//   fails     a test that fails, and exit status 0 all the same
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring behaviour() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    name = L"PEBITS_STANDIN_" + name.substr(0, name.rfind(L'.'));
    wchar_t value[32] = {};
    const DWORD got = ::GetEnvironmentVariableW(name.c_str(), value, 32);
    return got > 0 && got < 32 ? value : L"";
}

[[maybe_unused]] const bool exitsBeforeItsRun = [] {
    if (behaviour() != L"exits") return false;
    std::printf("stand-in: exits with status 0 before its run\n");
    std::exit(0);
}();

TEST(StandIn, RunsAsItIsTold) {
    const std::wstring how = behaviour();
    ASSERT_TRUE(how == L"passes" || how == L"ended" || how == L"fails") << "PEBITS_STANDIN_<name> is not set";
    if (how == L"ended") {
        std::printf("stand-in: ended while it runs\n");
        std::fflush(stdout);
        ::TerminateProcess(::GetCurrentProcess(), 0);
    }
    if (how == L"fails") {
        std::atexit([] { std::_Exit(0); });
        ADD_FAILURE() << "stand-in: a failure, and exit status 0";
    }
}

}  // namespace
