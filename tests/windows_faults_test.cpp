// Windows faults: a file another handle holds without read sharing or under a lock, device names
// and pipes, an alternate data stream. The run ends, and each path is skipped or listed by the
// rules: skipped unless it names an existing regular file, an exception when it cannot be read.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "analyzer/analyze_programs.h"
#include "analyzer/pe_format.h"
#include "analyzer/windows_handle.h"
#include "support/test_files.h"

namespace pebits {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::imageBytes;
using testing::writeFile;


// Runs in a fresh folder that is also the current one.
class WindowsFaults : public ::testing::Test {
protected:
    static AnalyzePrograms classify(std::vector<NativeString> args) {
        AnalyzePrograms analyzer(std::move(args));
        analyzer.classifyAll();
        return analyzer;
    }

    testing::TempDir dir;

private:
    testing::CurrentFolder current_{dir.path()};
};

// Creates `path` holding `bytes` and keeps it open with `share` as the other side's sharing.
WindowsHandle holdFile(const wchar_t* path, const Bytes& bytes, DWORD access, DWORD share) {
    WindowsHandle file(::CreateFileW(path, access | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) {
        EXPECT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        EXPECT_EQ(written, bytes.size());
    }
    return file;
}

bool runsOnWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Another handle stands for another process here: sharing and locks bind each handle alike.
TEST_F(WindowsFaults, AFileHeldWithoutReadSharingOrLockedIsAnException) {
    const Bytes image = imageBytes(pe::kMachineI386);
    const WindowsHandle exclusive = holdFile(L"exclusive.dll", image, GENERIC_READ, 0);
    ASSERT_TRUE(exclusive);
    // Held for writing but shared for reading and writing: pebits shares everything, so it reads.
    const WindowsHandle writer = holdFile(L"written.exe", image, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer);
    // Shared, but every byte locked: reading fails at the first byte.
    const WindowsHandle locker = holdFile(L"locked.dll", image, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(locker);
    OVERLAPPED whole{};
    ASSERT_TRUE(::LockFileEx(locker.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));

    const AnalyzePrograms analyzer = classify({L"exclusive.dll", L"written.exe", L"locked.dll"});
    EXPECT_EQ(analyzer.program64, FileNames());
    if (runsOnWine()) {
        // Wine does not hold reads to other handles' byte-range locks: the locked file reads whole.
        EXPECT_EQ(analyzer.program32, FileNames({L"written.exe", L"locked.dll"}));
        EXPECT_EQ(analyzer.others, FileNames({L"exclusive.dll"}));
    } else {
        EXPECT_EQ(analyzer.program32, FileNames({L"written.exe"}));
        EXPECT_EQ(analyzer.others, FileNames({L"exclusive.dll", L"locked.dll"}));
    }
    ::UnlockFileEx(locker.get(), 0, MAXDWORD, MAXDWORD, &whole);
}

TEST_F(WindowsFaults, DeviceNamesAndPipesAreNoRegularFiles) {
    // A pipe that exists, with a server waiting, and names that no file here holds.
    const std::wstring pipe = L"\\\\.\\pipe\\pebits-test-" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    const WindowsHandle server(::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                           0, nullptr));
    ASSERT_TRUE(server);
    const AnalyzePrograms analyzer = classify({L"NUL.dll", L"CON.exe", L"COM1.dll", L"nul.exe", L"CONIN$.exe",
                                               L"\\\\.\\pipe\\x.exe", pipe, L"\\\\.\\NUL.dll", L"\\\\.\\COM1.exe"});
    EXPECT_EQ(analyzer.program32, FileNames());
    EXPECT_EQ(analyzer.program64, FileNames());
    EXPECT_EQ(analyzer.others, FileNames());
}

TEST_F(WindowsFaults, AnAlternateDataStreamIsReadAsTheFileItNames) {
    writeFile(dir.path() / L"host.txt", testing::bytesOf("host"));
    {
        const WindowsHandle stream = holdFile(L"host.txt:inner.exe", imageBytes(pe::kMachineAmd64), 0, 0);
        if (!stream) GTEST_SKIP() << "this file system has no alternate data streams";
    }
    // "host.txt:inner.exe" has no separator and no drive letter: the whole path is its name.
    const AnalyzePrograms analyzer = classify({L"host.txt:inner.exe", L"host.txt", L"host.txt:missing.dll"});
    EXPECT_EQ(analyzer.program32, FileNames());
    EXPECT_EQ(analyzer.program64, FileNames({L"host.txt:inner.exe"}));
    EXPECT_EQ(analyzer.others, FileNames());
}

}  // namespace
}  // namespace pebits
#endif  // _WIN32
