// Windows faults: a file another handle holds without read sharing or under a lock, a file whose
// DACL denies its reader, device names and pipes, an alternate data stream. The run ends, and each path is skipped or listed by the
// rules: skipped unless it names an existing regular file, an exception when it cannot be read.
#ifdef _WIN32
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/analyze_programs.h"
#include "analyzer/file_scan.h"
#include "analyzer/pe_format.h"
#include "analyzer/signature_scan.h"
#include "analyzer/windows_handle.h"
#include "support/classify.h"
#include "support/test_files.h"
#include "support/windows_host.h"

namespace pebits {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::classify;
using testing::imageBytes;
using testing::runsOnWine;
using testing::writeFile;

// Runs in a fresh folder that is also the current one.
class WindowsFaults : public ::testing::Test {
protected:
    testing::TempDir dir;

private:
    testing::CurrentFolder current_{dir.path()};
};

// Creates `path` holding `bytes` and keeps it open with `share` as the other side's sharing.
WindowsHandle holdFile(const wchar_t* path, const Bytes& bytes, DWORD access, DWORD share) {
    WindowsHandle file(
        ::CreateFileW(path, access | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) {
        EXPECT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        EXPECT_EQ(written, bytes.size());
    }
    return file;
}

// Another handle stands for another process here: sharing and locks bind each handle alike.
TEST_F(WindowsFaults, FilesHeldOpenByOthers) {
    const struct {
        const wchar_t* name;
        std::uint16_t machine;
        DWORD access;  // besides the GENERIC_WRITE that makes the file
        DWORD share;
        bool locked;  // every byte, exclusively
        Verdict expected;
        Verdict onWine;  // Wine does not hold reads to other handles' byte-range locks
    } rows[] = {
        // A handle that shares nothing keeps pebits out: the file is an exception, not skipped.
        {L"exclusive.dll", pe::kMachineI386, GENERIC_READ, 0, false, Verdict::other, Verdict::other},
        {L"unshared.dll", pe::kMachineAmd64, GENERIC_READ, 0, false, Verdict::other, Verdict::other},
        // Writers that let readers in (a build writing the DLL): pebits shares everything, so it reads.
        {L"written.exe", pe::kMachineI386, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, false, Verdict::program32,
         Verdict::program32},
        {L"written.dll", pe::kMachineAmd64, GENERIC_READ, FILE_SHARE_READ, false, Verdict::program64,
         Verdict::program64},
        // A handle with delete access that shares everything (an installer renaming or moving the DLL).
        {L"moving.dll", pe::kMachineAmd64, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false,
         Verdict::program64, Verdict::program64},
        // Shared, but every byte locked: reading fails at the first byte.
        {L"locked.dll", pe::kMachineI386, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true, Verdict::other,
         Verdict::program32},
    };
    const bool wine = runsOnWine();
    std::vector<WindowsHandle> held;
    std::vector<NativeString> args;
    FileNames program32, program64, others;
    OVERLAPPED whole{};
    HANDLE locker = nullptr;
    for (const auto& row : rows) {
        held.push_back(holdFile(row.name, imageBytes(row.machine), row.access, row.share));
        ASSERT_TRUE(held.back()) << ::testing::PrintToString(row.name);
        if (row.locked) {
            locker = held.back().get();
            ASSERT_TRUE(::LockFileEx(locker, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                                     &whole));
        }
        args.push_back(row.name);
        const Verdict expected = wine ? row.onWine : row.expected;
        (expected == Verdict::program32   ? program32
         : expected == Verdict::program64 ? program64
                                          : others)
            .push_back(row.name);
    }
    const AnalyzePrograms analyzer = classify(args);
    EXPECT_EQ(analyzer.program32, program32);
    EXPECT_EQ(analyzer.program64, program64);
    EXPECT_EQ(analyzer.others, others);
    if (locker != nullptr) ::UnlockFileEx(locker, 0, MAXDWORD, MAXDWORD, &whole);
}

// Sets a DACL on `path` that denies everyone FILE_READ_DATA and allows the rest: its open for
// reading is refused with ERROR_ACCESS_DENIED, the error of a folder's open too.
bool denyReading(const wchar_t* path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(D;;0x1;;;WD)(A;;FA;;;WD)", SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        return false;
    }
    const bool set = ::SetFileSecurityW(path, DACL_SECURITY_INFORMATION, descriptor) != FALSE;
    ::LocalFree(descriptor);
    return set;
}

bool readingIsDenied(const wchar_t* path) {
    const WindowsHandle file(::CreateFileW(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    return !file && ::GetLastError() == ERROR_ACCESS_DENIED;
}

// A DLL whose ACL keeps its reader out is there all the same: an exception, not skipped.
class ReadingDenied final : public WindowsFaults {
    void TestBody() override {
        writeFile(dir.path() / L"denied.dll", imageBytes(pe::kMachineAmd64));
        ASSERT_TRUE(denyReading(L"denied.dll")) << "SetFileSecurityW: error " << ::GetLastError();
        ASSERT_TRUE(readingIsDenied(L"denied.dll")) << "the DACL let this reader open denied.dll";
        const AnalyzePrograms analyzer = classify({L"denied.dll"});
        EXPECT_EQ(analyzer.program32, FileNames());
        EXPECT_EQ(analyzer.program64, FileNames());
        EXPECT_EQ(analyzer.others, FileNames({L"denied.dll"}));
    }
};

// Under Wine, which runs the suite as root here, a DACL denied no reader when this was written:
// there the case cannot make its file, so it is not run, and says so; where the DACL binds
// (Windows, and a Wine that checks DACLs) it runs.
[[maybe_unused]] const bool readingDeniedRegistered = [] {
    constexpr const char* kName = "WindowsFaults.AFileWhoseDaclDeniesReadingIsAnException";
    if (runsOnWine()) {
        const testing::TempDir probe;
        const std::wstring path = probe / L"denied.dll";
        writeFile(path, imageBytes(pe::kMachineAmd64));
        if (!denyReading(path.c_str()) || !readingIsDenied(path.c_str())) {
            std::printf(
                "%s: not run under Wine: a DACL that denies everyone FILE_READ_DATA did not refuse this "
                "reader's open, so no such file can be made here; the Windows runners run it\n",
                kName);
            return false;
        }
    }
    ::testing::RegisterTest("WindowsFaults", "AFileWhoseDaclDeniesReadingIsAnException", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> WindowsFaults* { return new ReadingDenied; });
    return true;
}();

TEST_F(WindowsFaults, DeviceNamesAndPipesAreNoRegularFiles) {
    // DOS device names, with any extension and in any folder, open the device: reading CON
    // would wait for console input for ever. A pipe that exists, with a server waiting, and
    // names that no file here holds.
    const std::wstring pipe = L"\\\\.\\pipe\\pebits-test-" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    const WindowsHandle server(
        ::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(server);
    const std::vector<NativeString> paths = {
        L"NUL.dll",  L"CON.exe",        L"nul.exe",        L"AUX.dll",    L"PRN.exe",
        L"COM1.dll", L"sub\\NUL.dll",   L"\\\\.\\NUL.dll", L"CONIN$.exe", L"\\\\.\\pipe\\x.exe",
        pipe,        L"\\\\.\\COM1.exe"};
    const AnalyzePrograms analyzer = classify(paths);
    EXPECT_EQ(analyzer.program32, FileNames());
    EXPECT_EQ(analyzer.program64, FileNames());
    EXPECT_EQ(analyzer.others, FileNames());
    // Never read, also one by one.
    ScanBuffer buffer;
    for (const NativeString& path : paths) {
        EXPECT_EQ(classifyFile(path, buffer), std::nullopt) << ::testing::PrintToString(path);
    }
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
