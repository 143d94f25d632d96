#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "analyzer/analyze_programs.h"
#include "analyzer/file_scan.h"
#include "analyzer/long_path.h"
#include "analyzer/pe_format.h"
#include "support/native_text.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <windows.h>

#include "analyzer/windows_handle.h"
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pebits {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::imageBytes;
using testing::operator+;
using testing::writeFile;

#ifdef _WIN32
static_assert(kMaxPath == MAX_PATH, "the tests size Win32 buffers by kMaxPath");
#endif

// Runs in a fresh folder that is also the current one, so relative paths can be tested.
class ClassifyAll : public ::testing::Test {
protected:
    static void expectLists(const AnalyzePrograms& analyzer, const FileNames& program32, const FileNames& program64,
                            const FileNames& others) {
        EXPECT_EQ(analyzer.program32, program32);
        EXPECT_EQ(analyzer.program64, program64);
        EXPECT_EQ(analyzer.others, others);
    }

    testing::TempDir dir;

private:
    testing::CurrentFolder current_{dir.path()};
};

TEST_F(ClassifyAll, NoArgumentsLeaveEveryListEmpty) {
    AnalyzePrograms analyzer({});
    analyzer.classifyAll();
    expectLists(analyzer, {}, {}, {});
    EXPECT_EQ(analyzer.ext[0], PEBITS_TEXT(".exe"));
    EXPECT_EQ(analyzer.ext[1], PEBITS_TEXT(".dll"));
}

TEST_F(ClassifyAll, SortsAcceptedFilesInArgumentOrder) {
    writeFile("a.exe", imageBytes(pe::kMachineI386));
    writeFile("b.dll", imageBytes(pe::kMachineAmd64));
    writeFile("text.dll", testing::bytesOf("just some text\n"));
    writeFile("empty.exe", {});
    writeFile("arm64.dll", imageBytes(0xAA64));
    writeFile("both.dll", imageBytes(pe::kMachineAmd64) + imageBytes(pe::kMachineI386));
    writeFile("data.exe", Bytes(1000, 'x') + Bytes(pe::kSignature64.begin(), pe::kSignature64.end()));
    writeFile("upper.EXE", imageBytes(pe::kMachineI386));
    writeFile("mixed.Dll", imageBytes(pe::kMachineI386));
    writeFile("image.txt", imageBytes(pe::kMachineI386));
    writeFile(".exe", imageBytes(pe::kMachineAmd64));
    writeFile("-v.exe", imageBytes(pe::kMachineI386));
    fs::create_directory("folder.exe");
    fs::create_directory("sub");
    writeFile("sub/a.exe", imageBytes(pe::kMachineAmd64));

    AnalyzePrograms analyzer({
        PEBITS_TEXT("text.dll"),    PEBITS_TEXT("a.exe"),          PEBITS_TEXT("upper.EXE"), PEBITS_TEXT("b.dll"),
        PEBITS_TEXT("mixed.Dll"),   PEBITS_TEXT("empty.exe"),      PEBITS_TEXT("image.txt"), PEBITS_TEXT("arm64.dll"),
        PEBITS_TEXT("folder.exe"),  PEBITS_TEXT("missing.dll"),    PEBITS_TEXT("both.dll"),  PEBITS_TEXT("data.exe"),
        PEBITS_TEXT(".exe"),        PEBITS_TEXT("-v.exe"),         PEBITS_TEXT("a.exe"),     PEBITS_TEXT("sub/a.exe"),
        dir / PEBITS_TEXT("b.dll"), PEBITS_TEXT("./sub/../b.dll"), PEBITS_TEXT(""),          PEBITS_TEXT("-"),
    });
    analyzer.classifyAll();
    expectLists(analyzer, {PEBITS_TEXT("a.exe"), PEBITS_TEXT("both.dll"), PEBITS_TEXT("-v.exe"), PEBITS_TEXT("a.exe")},
                {PEBITS_TEXT("b.dll"), PEBITS_TEXT("data.exe"), PEBITS_TEXT(".exe"), PEBITS_TEXT("a.exe"),
                 PEBITS_TEXT("b.dll"), PEBITS_TEXT("b.dll")},
                {PEBITS_TEXT("text.dll"), PEBITS_TEXT("empty.exe"), PEBITS_TEXT("arm64.dll")});
}

TEST_F(ClassifyAll, ALargeFileIsReadToItsEnd) {
    Bytes big(3 * 1024 * 1024 + 7, 'P');
    std::copy(pe::kSignature64.begin(), pe::kSignature64.end(), big.end() - 6);
    writeFile("big.dll", big);
    std::copy(pe::kSignature32.begin(), pe::kSignature32.end(), big.end() - 6);
    writeFile("big32.dll", big);
    AnalyzePrograms analyzer({PEBITS_TEXT("big.dll"), PEBITS_TEXT("big32.dll")});
    analyzer.classifyAll();
    expectLists(analyzer, {PEBITS_TEXT("big32.dll")}, {PEBITS_TEXT("big.dll")}, {});
}

TEST_F(ClassifyAll, AMissingPathIsSkipped) {
    ScanBuffer buffer;
    EXPECT_EQ(classifyFile(PEBITS_TEXT("never-there.exe"), buffer), std::nullopt);
    EXPECT_EQ(classifyFile(PEBITS_TEXT("no-folder/never-there.exe"), buffer), std::nullopt);
}

#ifndef _WIN32
TEST_F(ClassifyAll, DriveLetterFormsAreNamedByWindowsRules) {
    // On Linux these are ordinary names in the current folder.
    writeFile("C:d.exe", imageBytes(pe::kMachineI386));
    writeFile("1:e.exe", imageBytes(pe::kMachineI386));
    AnalyzePrograms analyzer({PEBITS_TEXT("C:d.exe"), PEBITS_TEXT("1:e.exe")});
    analyzer.classifyAll();
    expectLists(analyzer, {PEBITS_TEXT("d.exe"), PEBITS_TEXT("1:e.exe")}, {}, {});
}

TEST_F(ClassifyAll, SymbolicLinksCountAsWhatTheyPointTo) {
    writeFile("target.bin", imageBytes(pe::kMachineAmd64));
    fs::create_symlink("target.bin", "link.dll");
    fs::create_directory("folder");
    fs::create_directory_symlink("folder", "folderlink.exe");
    fs::create_symlink("nowhere", "dangling.exe");
    fs::create_symlink("loop.exe", "loop.exe");
    AnalyzePrograms analyzer(
        {PEBITS_TEXT("link.dll"), PEBITS_TEXT("folderlink.exe"), PEBITS_TEXT("dangling.exe"), PEBITS_TEXT("loop.exe")});
    analyzer.classifyAll();
    expectLists(analyzer, {}, {PEBITS_TEXT("link.dll")}, {});
}

// While it lives, the process has no file descriptor free: every open fails with EMFILE.
class NoFreeDescriptor {
public:
    NoFreeDescriptor() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::fcntl(0, F_DUPFD, 0);
        ::close(lowestFree);
        const rlimit none = {static_cast<rlim_t>(lowestFree), saved_.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &none);
    }
    NoFreeDescriptor(const NoFreeDescriptor&) = delete;
    NoFreeDescriptor& operator=(const NoFreeDescriptor&) = delete;
    ~NoFreeDescriptor() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST_F(ClassifyAll, FilesThatCannotBeReadAreExceptions) {
    // Root reads past permission bits, so take faults that stop everyone: /proc/self/mem opens
    // but fails at its first byte; with no descriptor free, a 32-bit image does not open.
    fs::create_symlink("/proc/self/mem", "mem.dll");
    writeFile("a.exe", imageBytes(pe::kMachineI386));
    AnalyzePrograms analyzer({PEBITS_TEXT("mem.dll")});
    analyzer.classifyAll();
    expectLists(analyzer, {}, {}, {PEBITS_TEXT("mem.dll")});
    ScanBuffer buffer;
    std::optional<Verdict> unopened;
    {
        const NoFreeDescriptor noneFree;
        unopened = classifyFile(PEBITS_TEXT("a.exe"), buffer);
    }
    EXPECT_EQ(unopened, Verdict::other);
    EXPECT_EQ(classifyFile(PEBITS_TEXT("a.exe"), buffer), Verdict::program32);
}

TEST_F(ClassifyAll, WhatIsNoRegularFileAtTheOpenIsSkippedWithoutBlocking) {
    ASSERT_EQ(::mkfifo("pipe.exe", 0600), 0);
    AnalyzePrograms analyzer({PEBITS_TEXT("pipe.exe"), PEBITS_TEXT("/dev/null.dll")});
    analyzer.classifyAll();
    expectLists(analyzer, {}, {}, {});
    // A path swapped for a FIFO after the regular-file test: the open must neither block
    // (no writer ever comes) nor count it.
    ScanBuffer buffer;
    EXPECT_EQ(classifyFile(PEBITS_TEXT("pipe.exe"), buffer), std::nullopt);
    EXPECT_EQ(classifyFile(PEBITS_TEXT("/dev/zero"), buffer), std::nullopt);
}
#endif

#ifdef _WIN32
TEST_F(ClassifyAll, WidePathsKeepEveryCharacter) {
    // Japanese, a character outside the BMP (a surrogate pair), spaces, an apostrophe.
    const NativeString names[] = {L"\u65E5\u672C\u8A9E.exe", L"\U0001F600 x.dll", L"it's a b.dll",
                                  L"\u30C6\u30B9\u30C8\\\u4E0B\U00020B9F.exe"};
    fs::create_directory(L"\u30C6\u30B9\u30C8");
    writeFile(names[0], imageBytes(pe::kMachineI386));
    writeFile(names[1], imageBytes(pe::kMachineAmd64));
    writeFile(names[2], testing::bytesOf("text"));
    writeFile(names[3], imageBytes(pe::kMachineAmd64));
    AnalyzePrograms analyzer({names[0], names[1], names[2], names[3], dir / names[3]});
    analyzer.classifyAll();
    expectLists(analyzer, {names[0]}, {names[1], L"\u4E0B\U00020B9F.exe", L"\u4E0B\U00020B9F.exe"}, {names[2]});
}

TEST_F(ClassifyAll, DriveRelativeAndLongPaths) {
    writeFile("d.exe", imageBytes(pe::kMachineI386));
    const NativeString drive = fs::current_path().native().substr(0, 2);  // "C:", the current drive
    // Deeper than MAX_PATH (260). Windows opens the forms as given only where long paths are
    // enabled machine-wide, so pebits opens them in the \\?\ form: absolute, relative, with
    // slashes, drive-relative, and one already in that form.
    NativeString folders;  // relative, 246 characters: short as given, long once full
    for (int i = 0; i < 6; ++i) folders += NativeString(40, L'd') + L"\\";
    const fs::path deep = dir.path() / folders;
    testing::createDirectories(deep);
    writeFile(deep / L"long.dll", imageBytes(pe::kMachineAmd64));
    writeFile(deep / L"long32.exe", imageBytes(pe::kMachineI386));
    const NativeString longPath = (deep / L"long.dll").native();
    const NativeString relative = folders + L"long.dll";
    ASSERT_LT(relative.size(), kMaxPath);
    ASSERT_GE(longPath.size(), kMaxPath);
    NativeString slashed = longPath;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    AnalyzePrograms analyzer({drive + L"d.exe", L"\\\\?\\" + longPath, longPath, relative, slashed, drive + relative,
                              (deep / L"long32.exe").native(), longPath + L".missing.dll"});
    analyzer.classifyAll();
    expectLists(analyzer, {L"d.exe", L"long32.exe"}, {L"long.dll", L"long.dll", L"long.dll", L"long.dll", L"long.dll"},
                {});
}

TEST_F(ClassifyAll, PathsJustUnderAndAtTheLimit) {
    // The full path's length decides, not the length of the path as given: 259 characters
    // open as they are, 260 only in the \\?\ form.
    const NativeString base = dir.path().native() + L"\\";
    ASSERT_LT(base.size() + 10, kMaxPath - 1);
    const NativeString under = NativeString(kMaxPath - 1 - base.size() - 4, L'u') + L".exe";
    const NativeString at = NativeString(kMaxPath - base.size() - 4, L'a') + L".dll";
    writeFile(base + under, imageBytes(pe::kMachineI386));
    writeFile(base + at, imageBytes(pe::kMachineAmd64));
    ASSERT_EQ((base + under).size(), kMaxPath - 1);
    ASSERT_EQ((base + at).size(), kMaxPath);
    AnalyzePrograms analyzer({under, at, base + under, base + at});
    analyzer.classifyAll();
    expectLists(analyzer, {under, under}, {at, at}, {});
}

// Whether this Windows runs on an Arm64 processor (an x64 or x86 program then runs emulated).
bool onArm64() {
    using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    const auto isWow64Process2 = reinterpret_cast<IsWow64Process2Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process2")));
    USHORT process = 0, native = 0;
    return isWow64Process2 != nullptr && isWow64Process2(::GetCurrentProcess(), &process, &native) &&
           native == 0xAA64;  // IMAGE_FILE_MACHINE_ARM64
}

// The machine field of the PE image at `path` as this thread opens it; 0 when it is none.
std::uint16_t machineOf(const NativeString& path) {
    const WindowsHandle file(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return 0;
    std::uint8_t header[4096] = {};
    DWORD got = 0;
    if (!::ReadFile(file.get(), header, sizeof header, &got, nullptr) || got < 64) return 0;
    // The MS-DOS header's e_lfanew, at 60: where the signature stands.
    const std::uint32_t at =
        header[60] | header[61] << 8 | header[62] << 16 | static_cast<std::uint32_t>(header[63]) << 24;
    if (at > got - 6 || !std::equal(pe::kSignature.begin(), pe::kSignature.end(), header + at)) return 0;
    return static_cast<std::uint16_t>(header[at + 4] | header[at + 5] << 8);
}

TEST_F(ClassifyAll, SystemFoldersHoldWhatTheirNamesSay) {
    // Also for the x86 build: on 64-bit Windows, System32 holds 64-bit images and SysWOW64
    // their 32-bit twins, whatever the bitness of the program that looks. On Arm64 Windows
    // System32 holds Arm64 images (Arm64X, for x64 programs too), which are neither.
    wchar_t windows[kMaxPath] = {};
    ASSERT_GT(::GetSystemWindowsDirectoryW(windows, kMaxPath), 0u);
    const NativeString system32 = NativeString(windows) + L"\\System32\\",
                       syswow64 = NativeString(windows) + L"\\SysWOW64\\";
    const bool wow64Folder = fs::is_regular_file(syswow64 + L"kernel32.dll");
    if (sizeof(void*) == 4) {
        ASSERT_TRUE(wow64Folder) << "a 32-bit program runs on 64-bit Windows only here";
    }
    AnalyzePrograms analyzer({system32 + L"kernel32.dll", system32 + L"user32.dll", syswow64 + L"kernel32.dll"});
    analyzer.classifyAll();
    if (!wow64Folder) {
        expectLists(analyzer, {}, {L"kernel32.dll", L"user32.dll"}, {});
        GTEST_SKIP() << syswow64 << " holds no 32-bit images (no 32-bit Wine here): only System32 was checked";
    }
    if (onArm64()) {
        expectLists(analyzer, {L"kernel32.dll"}, {}, {L"kernel32.dll", L"user32.dll"});
    } else {
        expectLists(analyzer, {L"kernel32.dll"}, {L"kernel32.dll", L"user32.dll"}, {});
    }
    // The files classified, this thread sees SysWOW64 at System32 again: a DLL that the boxes
    // load later must be found there, and loading fails while the redirection is off.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(machineOf(system32 + L"kernel32.dll"), pe::kMachineI386) << "the WOW64 redirection stayed off";
    }
}

#ifndef _WIN64
TEST_F(ClassifyAll, AShortAliasIntoSystem32NamesSystem32sFile) {
    // The x86 exe on 64-bit Windows asks a short alias's long form with the redirection off, as
    // it opens the file: an alias of a System32 file that SysWOW64 lacks names that file. This
    // program, redirected, finds System32's own files under Sysnative.
    wchar_t windows[kMaxPath] = {};
    ASSERT_GT(::GetSystemWindowsDirectoryW(windows, kMaxPath), 0u);
    const NativeString syswow64 = NativeString(windows) + L"\\SysWOW64\\";
    if (!fs::is_regular_file(syswow64 + L"kernel32.dll")) GTEST_SKIP() << "no WOW64 here: nothing is redirected";
    NativeString name, alias;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((NativeString(windows) + L"\\Sysnative\\*.exe").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "no Sysnative folder";
    do {
        name = found.cFileName;
        alias = found.cAlternateFileName;
        if (alias.find(L'~') != NativeString::npos && name.ends_with(L".exe") && !fs::exists(syswow64 + name)) break;
        alias.clear();
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    if (alias.empty()) GTEST_SKIP() << "System32 holds no exe with a short alias that SysWOW64 lacks";
    AnalyzePrograms analyzer({NativeString(windows) + L"\\System32\\" + alias});
    analyzer.classifyAll();
    if (onArm64()) {
        expectLists(analyzer, {}, {}, {name});
    } else {
        expectLists(analyzer, {}, {name}, {});
    }
}
#endif
#endif

}  // namespace
}  // namespace pebits
