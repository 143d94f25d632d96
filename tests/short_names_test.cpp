// Short (8.3) names, as Explorer passes a file whose full path is MAX_PATH or more: such a file
// counts and is listed by its own long name, the path itself is opened as passed. The paths are
// made by GetShortPathNameW on fixtures made here; a volume that keeps no short names skips.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analyzer/analyze_programs.h"
#include "analyzer/long_path.h"
#include "analyzer/path_rules.h"
#include "analyzer/pe_format.h"
#include "support/classify.h"
#include "support/test_files.h"

namespace pebits {
namespace {

using testing::classify;
using testing::createDirectories;
using testing::imageBytes;
using testing::writeFile;

// Every path here is full; the deep ones are made, asked about and removed in the
// extended-length form, which Windows takes without long paths enabled.
std::wstring extended(const std::wstring& full) { return L"\\\\?\\" + full; }
std::wstring unextended(const std::wstring& path) { return path.starts_with(L"\\\\?\\") ? path.substr(4) : path; }

// The short form of an existing full path, as Explorer writes it (no "\\?\"). nullopt where
// Windows gives back the long form: the volume keeps no short names there.
std::optional<std::wstring> shortFormOf(const std::wstring& full) {
    const std::wstring asked = extended(full);
    std::wstring path(asked.size() + 1, L'\0');
    const DWORD length = ::GetShortPathNameW(asked.c_str(), path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return std::nullopt;
    path.resize(length);
    path = unextended(path);
    if (path == full) return std::nullopt;
    return path;
}

class ShortNames : public ::testing::Test {
protected:
    ShortNames() : base(unextended(dir.path().native())) {}

    // The short form of `full`, which is to have a short last component; skips the test where
    // the volume keeps no short names.
    std::wstring shortForm(const std::wstring& full) {
        const std::optional<std::wstring> path = shortFormOf(full);
        if (path && mayBeShortAlias(*path)) return *path;
        skipReason = L"this volume keeps no short names (GetShortPathNameW gave back " + full + L")";
        return full;
    }

    testing::TempDir dir;
    const std::wstring base;
    std::wstring skipReason;
};

#define SKIP_WITHOUT_SHORT_NAMES() \
    if (!skipReason.empty()) GTEST_SKIP() << ::testing::PrintToString(skipReason)

TEST_F(ShortNames, WhollyShortOrInPartTheFileCountsByItsLongName) {
    const std::wstring folder = base + L"\\a folder with a long name";
    createDirectories(folder);
    const std::wstring dll = folder + L"\\a library with a long name.dll",
                       exe = folder + L"\\a program with a long name.exe";
    const std::wstring mixed = folder + L"\\a library with a mixed ending.Dll", upper = folder + L"\\Setup Program.EXE";
    const std::wstring tilde = folder + L"\\x~y.dll";  // an 8.3 name of its own: no alias
    writeFile(dll, imageBytes(pe::kMachineAmd64));
    writeFile(exe, imageBytes(pe::kMachineI386));
    writeFile(mixed, imageBytes(pe::kMachineAmd64));
    writeFile(upper, imageBytes(pe::kMachineI386));
    writeFile(tilde, imageBytes(pe::kMachineAmd64));
    const std::wstring shortDll = shortForm(dll), shortExe = shortForm(exe), shortFolder = shortForm(folder);
    const std::wstring shortMixed = shortForm(mixed), shortUpper = shortForm(upper);
    SKIP_WITHOUT_SHORT_NAMES();

    const AnalyzePrograms analyzer = classify({
        shortDll,  // wholly short
        shortExe,
        shortFolder + L"\\a library with a long name.dll",  // only the folders short
        folder + L"\\" + fileNameOf(shortDll),              // only the last component short
        shortMixed,                                         // the long name ends in .Dll: skipped
        shortUpper,                                         // and in .EXE: skipped
        tilde,                                              // a real name with a '~', as passed
        folder + L"\\x~y.DLL",                              // the real name in capitals: skipped
    });
    EXPECT_EQ(analyzer.program32, FileNames({L"a program with a long name.exe"}));
    EXPECT_EQ(analyzer.program64, FileNames({L"a library with a long name.dll", L"a library with a long name.dll",
                                             L"a library with a long name.dll", L"x~y.dll"}));
    EXPECT_EQ(analyzer.others, FileNames());
}

TEST_F(ShortNames, APathOfMaxPathOrMoreGivenShortAsExplorerGivesIt) {
    std::wstring deep = base;
    for (int i = 0; deep.size() < kMaxPath + 40; ++i) {
        deep += L"\\folder number " + std::to_wstring(i) + L" with a long name";
        createDirectories(deep);
    }
    const std::wstring file = deep + L"\\a library deep in long folders.dll";
    writeFile(file, imageBytes(pe::kMachineI386));
    const std::wstring shortFile = shortForm(file);
    SKIP_WITHOUT_SHORT_NAMES();
    ASSERT_LT(shortFile.size(), kMaxPath) << ::testing::PrintToString(shortFile);

    const AnalyzePrograms analyzer = classify({shortFile});
    EXPECT_EQ(analyzer.program32, FileNames({L"a library deep in long folders.dll"}));
    EXPECT_EQ(analyzer.program64, FileNames());
    EXPECT_EQ(analyzer.others, FileNames());
}

TEST_F(ShortNames, AShortPathToARemovedFileIsSkipped) {
    const std::wstring file = base + L"\\a library that goes away.dll";
    writeFile(file, imageBytes(pe::kMachineAmd64));
    const std::wstring shortFile = shortForm(file);
    SKIP_WITHOUT_SHORT_NAMES();
    ASSERT_TRUE(::DeleteFileW(extended(file).c_str()));

    const AnalyzePrograms analyzer = classify({shortFile, base + L"\\a library that goes away.dll"});
    EXPECT_EQ(analyzer.program32, FileNames());
    EXPECT_EQ(analyzer.program64, FileNames());
    EXPECT_EQ(analyzer.others, FileNames());
}

}  // namespace
}  // namespace pebits
#endif  // _WIN32
