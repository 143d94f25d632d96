#include "analyzer/path_rules.h"

#include "analyzer/long_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "analyzer/win32_text.h"
#endif

#include "support/native_text.h"

namespace pebits {
namespace {

const std::array<NativeString, 2> kEndings = {NT_(".exe"), NT_(".dll")};

TEST(PathRules, AcceptedEndings) {
    struct {
        const NativeChar* path;
        bool accepted;
    } const rows[] = {
        {NT_("a.exe"), true},
        {NT_("b.dll"), true},
        {NT_(".exe"), true},
        {NT_("C:\\Program Files\\app\\x.dll"), true},
        {NT_("-v.exe"), true},
        {NT_("a.EXE"), false},
        {NT_("a.Dll"), false},
        {NT_("a.dlL"), false},
        {NT_("a.exe "), false},
        {NT_("a.exe."), false},
        {NT_("a.ex"), false},
        {NT_("exe"), false},
        {NT_("xe"), false},
        {NT_(""), false},
        {NT_("a.exe.txt"), false},
        {NT_("a.com"), false},
        {NT_("a.sys"), false},
        {NT_("a.exe\\"), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(hasAcceptedEnding(row.path, kEndings), row.accepted) << ::testing::PrintToString(NativeString(row.path));
    }
}

TEST(PathRules, FileNameByWindowsRules) {
    struct {
        const NativeChar* path;
        const NativeChar* name;
    } const rows[] = {
        {NT_("a.exe"), NT_("a.exe")},
        {NT_("dir\\a.exe"), NT_("a.exe")},
        {NT_("dir/a.exe"), NT_("a.exe")},
        {NT_("/usr/lib/x/b.dll"), NT_("b.dll")},
        {NT_("C:\\Windows\\System32\\kernel32.dll"), NT_("kernel32.dll")},
        {NT_("C:/mixed\\seps/c.dll"), NT_("c.dll")},
        {NT_("dir\\sub/a.exe"), NT_("a.exe")},
        {NT_("C:a.exe"), NT_("a.exe")},
        {NT_("z:a.exe"), NT_("a.exe")},
        {NT_("C:\\a.exe"), NT_("a.exe")},
        {NT_("1:a.exe"), NT_("1:a.exe")},
        {NT_("ab:c.exe"), NT_("ab:c.exe")},
        {NT_("\\\\server\\share\\d.dll"), NT_("d.dll")},
        {NT_("\\\\?\\C:\\long\\e.exe"), NT_("e.exe")},
        {NT_("-x.exe"), NT_("-x.exe")},
        {NT_("Mixed Case.EXE"), NT_("Mixed Case.EXE")},
        {NT_("dir\\"), NT_("")},
        {NT_(""), NT_("")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fileNameOf(row.path), NativeString(row.name));
    }
}

// What a short alias is recognised by, and which name then counts: the last component of the
// long form, unless it is the passed name itself (in any ASCII case).
TEST(PathRules, ShortAliasesCountByTheLongName) {
    struct {
        const NativeChar* path;
        bool mayBeAlias;
    } const aliases[] = {
        {NT_("C:\\Users\\A_FO~RMO\\A_LI~PRC.DLL"), true},  // Wine's hashed form
        {NT_("C:\\Users\\AFOLDE~1\\ALIBRA~1.DLL"), true},  // NTFS's and FAT's numbered form
        {NT_("C:\\Users\\AB12C~1.DLL"), true},              // NTFS's hashed form, after four clashes
        {NT_("dir/ALIBRA~1.DLL"), true},
        {NT_("C:ALIBRA~1.DLL"), true},
        {NT_("ALIBRA~1.DLL"), true},
        {NT_("~"), true},
        {NT_("C:\\PROGRA~1\\app.exe"), false},  // only a folder short: the name is the file's own
        {NT_("C:\\PROGRA~1\\"), false},
        {NT_("C:\\a.dll"), false},
        {NT_("a-1.dll"), false},
        {NT_(""), false},
    };
    for (const auto& row : aliases) {
        EXPECT_EQ(mayBeShortAlias(row.path), row.mayBeAlias) << ::testing::PrintToString(NativeString(row.path));
    }

    struct {
        const NativeChar* path;
        std::optional<NativeString> longPath;
        std::optional<NativeString> name;
    } const names[] = {
        {NT_("Z:\\t\\A_FO~RMO\\A_LI~PRC.DLL"), NT_("Z:\\t\\a folder\\a library with a long name.dll"),
         NT_("a library with a long name.dll")},
        {NT_("C:\\t\\ALIBRA~1.DLL"), NT_("C:\\t\\a library.Dll"), NT_("a library.Dll")},  // the suffix filter then skips it
        {NT_("ALIBRA~1.DLL"), NT_("a library.dll"), NT_("a library.dll")},
        {NT_("\\\\?\\C:\\t\\APROGR~1.EXE"), NT_("\\\\?\\C:\\t\\a program.exe"), NT_("a program.exe")},
        {NT_("C:\\t\\x~y.dll"), NT_("C:\\long\\x~y.dll"), std::nullopt},  // a real name with a '~'
        {NT_("C:\\t\\x~y.DLL"), NT_("C:\\t\\x~y.dll"), std::nullopt},     // the real name in other case
        {NT_("C:\\t\\X~Y.dll"), NT_("C:\\t\\x~y.dll"), std::nullopt},
        {NT_("C:\\t\\ALIBRA~1.DLL"), std::nullopt, std::nullopt},  // no long form (a missing file)
        {NT_("C:\\t\\ALIBRA~1.DLL"), NT_("C:\\t\\"), std::nullopt},
    };
    for (const auto& row : names) {
        EXPECT_EQ(longNameOf(row.path, row.longPath), row.name) << ::testing::PrintToString(NativeString(row.path));
    }
}

// Full paths, as GetFullPathNameW gives them, padded with folders of x to `length` characters.
std::wstring padded(const std::wstring& head, std::size_t length, const std::wstring& tail = L"\\f.dll") {
    std::wstring path = head;
    while (path.size() + tail.size() < length) path += (length - path.size() - tail.size() > 1 ? L"\\x" : L"x");
    return path + tail;
}

TEST(PathRules, ExtendedLengthFormOfLongFullPaths) {
    const std::wstring under = padded(L"C:\\work", kMaxPath - 1), at = padded(L"C:\\work", kMaxPath);
    const std::wstring unc = padded(L"\\\\server\\share", 300);
    const std::wstring slashed = padded(L"c:/work", 300, L"/f.dll");
    std::wstring slashedAsBackslashed = slashed;
    std::replace(slashedAsBackslashed.begin(), slashedAsBackslashed.end(), L'/', L'\\');
    struct {
        std::wstring full;
        std::optional<std::wstring> extended;
    } const rows[] = {
        {under, std::nullopt},  // 259: opens as passed everywhere
        {at, L"\\\\?\\" + at},
        {padded(L"D:\\", 5000), L"\\\\?\\" + padded(L"D:\\", 5000)},
        {unc, L"\\\\?\\UNC\\" + unc.substr(2)},
        {padded(L"\\\\server\\share", kMaxPath - 1), std::nullopt},
        {slashed, L"\\\\?\\" + slashedAsBackslashed},
        {L"//server/share" + slashed.substr(2), L"\\\\?\\UNC\\server\\share" + slashedAsBackslashed.substr(2)},
        {L"\\\\?\\" + at, std::nullopt},  // already extended
        {L"\\\\?\\UNC\\" + unc.substr(2), std::nullopt},
        {padded(L"\\\\.\\pipe", 300), std::nullopt},  // a device path
        {padded(L"//?/C:", 300), std::nullopt},
        {padded(L"\\\\.\\C:", 300), std::nullopt},
        {padded(L"\\work", 300), std::nullopt},  // no drive, no server: nothing to extend
        {padded(L"1:\\work", 300), std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(extendedLengthForm(row.full), row.extended) << ::testing::PrintToString(row.full);
    }
    EXPECT_EQ(under.size(), kMaxPath - 1);
    EXPECT_EQ(at.size(), kMaxPath);
}

#ifdef _WIN32
TEST(Win32Text, GrowsAsTheCallAsksAndGivesUpOnFailureOrANeedThatKeepsGrowing) {
    // A call as GetFullPathNameW answers: the text's length at the n-th call is lengths[n] (the
    // last one repeated); 0 is a failure.
    struct {
        const char* name;
        std::vector<std::size_t> lengths;
        std::optional<std::size_t> expected;
        int calls;
    } const rows[] = {
        {"fits the first buffer", {10}, 10, 1},
        {"fits MAX_PATH with its NUL", {kMaxPath - 1}, kMaxPath - 1, 1},
        {"needs MAX_PATH and its NUL", {kMaxPath}, kMaxPath, 2},
        {"the longest path", {32767}, 32767, 2},
        {"grew once between the calls", {1000, 1500}, 1500, 3},
        {"fails", {0}, std::nullopt, 1},
        {"keeps growing", {1000, 1001, 1002, 1003, 1004}, std::nullopt, 4},
    };
    for (const auto& row : rows) {
        int calls = 0;
        const std::optional<std::wstring> text = grownText([&](wchar_t* into, DWORD size) -> DWORD {
            const std::size_t length = row.lengths[std::min<std::size_t>(calls++, row.lengths.size() - 1)];
            if (length == 0) return 0;
            if (length + 1 > size) return static_cast<DWORD>(length + 1);
            std::fill_n(into, length, L'x');
            into[length] = L'\0';
            return static_cast<DWORD>(length);
        });
        EXPECT_EQ(text, row.expected ? std::optional(std::wstring(*row.expected, L'x')) : std::nullopt) << row.name;
        EXPECT_EQ(calls, row.calls) << row.name;
    }
}
#endif

}  // namespace
}  // namespace pebits
