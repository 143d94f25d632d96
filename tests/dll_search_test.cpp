// The DLL search that pebits.exe sets up before anything loads a DLL, and USER32's load with it
// and without it, from a program that does not import USER32 (so that User32::load is what
// loads it) with two DLLs beside it, as files dropped next to pebits.exe in a Downloads folder
// would lie: pebits-planted.dll, and the same DLL as user32.dll. It runs from a folder of its
// own, dll-search\, so that no other test program meets that user32.dll.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "analyzer/long_path.h"
#include "app/user32.h"
#include "support/module_files.h"

namespace pebits {
namespace {

using testing::inSystemFolder;
using testing::moduleFileOf;

// This program's folder, a backslash at its end.
std::wstring programFolder() {
    wchar_t path[kMaxPath] = {};
    const std::wstring file(path, ::GetModuleFileNameW(nullptr, path, kMaxPath));
    return file.substr(0, file.find_last_of(L'\\') + 1);
}

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void* lookupFindsNothing(const char*) { return nullptr; }

// Set in the process that WithoutTheSearch... starts.
constexpr const wchar_t* kFreshProcess = L"PEBITS_DLL_SEARCH_FRESH_PROCESS";

TEST(DllSearch, ADllBesideTheProgramIsNotLoadedByItsName) {
    const std::wstring planted = programFolder() + L"pebits-planted.dll";
    ASSERT_TRUE(exists(planted)) << ::testing::PrintToString(planted);
    ASSERT_TRUE(restrictDllSearch()) << "SetDefaultDllDirectories is there on Windows 8 and later";
    const HMODULE byName = ::LoadLibraryW(L"pebits-planted.dll");
    EXPECT_EQ(byName, nullptr) << "loaded by its name from beside the program";
    if (byName != nullptr) ::FreeLibrary(byName);
    // By its full path it loads, so the search alone kept it out. Only now: once loaded, a DLL
    // is found by its name wherever it came from.
    const HMODULE byPath = ::LoadLibraryW(planted.c_str());
    ASSERT_NE(byPath, nullptr) << "error " << ::GetLastError();
    EXPECT_NE(::GetProcAddress(byPath, "pebitsPlanted"), nullptr);
    ::FreeLibrary(byPath);
}

TEST(DllSearch, User32IsTheSystemFoldersThoughOneLiesBesideTheProgram) {
    ASSERT_TRUE(exists(programFolder() + L"user32.dll"));
    ASSERT_EQ(::GetModuleHandleW(L"user32.dll"), nullptr)
        << "USER32 is loaded already: User32::load would only find it";
    EXPECT_TRUE(restrictDllSearch());  // as pebits.exe starts
    const User32 user32 = User32::load();
    ASSERT_NE(user32.messageBox(), nullptr);
    const std::wstring file = moduleFileOf(reinterpret_cast<const void*>(user32.messageBox()));
    EXPECT_TRUE(inSystemFolder(file, L"user32.dll")) << ::testing::PrintToString(file);
}

// Where Windows lacks SetDefaultDllDirectories (7 without KB2533623) the search stays Windows'
// default, the program's folder first: User32::load must name the system folder's file. In a
// process of its own (this program, this test alone), as this one has restricted its search.
TEST(DllSearch, WithoutTheSearchUser32IsTheSystemFoldersThoughOneLiesBesideTheProgram) {
    if (::GetEnvironmentVariableW(kFreshProcess, nullptr, 0) != 0) {
        ASSERT_EQ(::GetModuleHandleW(L"user32.dll"), nullptr)
            << "USER32 is loaded already: User32::load would only find it";
        EXPECT_FALSE(restrictDllSearch(&lookupFindsNothing));
        const User32 user32 = User32::load(&lookupFindsNothing);
        ASSERT_NE(user32.messageBox(), nullptr);
        const std::wstring file = moduleFileOf(reinterpret_cast<const void*>(user32.messageBox()));
        EXPECT_TRUE(inSystemFolder(file, L"user32.dll")) << ::testing::PrintToString(file);
        return;
    }
    wchar_t program[kMaxPath] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, program, kMaxPath), 0u);
    std::wstring command =
        L"\"" + std::wstring(program) +
        L"\" --gtest_brief=1 "
        L"--gtest_filter=DllSearch.WithoutTheSearchUser32IsTheSystemFoldersThoughOneLiesBesideTheProgram";
    ASSERT_TRUE(::SetEnvironmentVariableW(kFreshProcess, L"1"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started = ::CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                          &startup, &child) != FALSE;
    ::SetEnvironmentVariableW(kFreshProcess, nullptr);
    ASSERT_TRUE(started) << "error " << ::GetLastError();
    const bool ended = ::WaitForSingleObject(child.hProcess, 120000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(child.hProcess, 1);
    DWORD status = 1;
    ::GetExitCodeProcess(child.hProcess, &status);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    ASSERT_TRUE(ended) << "the fresh process did not end within 2 minutes";
    EXPECT_EQ(status, 0u) << "the fresh process failed (its output above)";
}

}  // namespace
}  // namespace pebits
