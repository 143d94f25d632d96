#include "analyzer/path_rules.h"

#include "analyzer/long_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#define T PEBITS_TEXT

namespace pebits {
namespace {

const std::array<NativeString, 2> kEndings = {T(".exe"), T(".dll")};

TEST(PathRules, AcceptedEndings) {
    struct {
        const NativeChar* path;
        bool accepted;
    } const rows[] = {
        {T("a.exe"), true},
        {T("b.dll"), true},
        {T(".exe"), true},
        {T("C:\\Program Files\\app\\x.dll"), true},
        {T("-v.exe"), true},
        {T("a.EXE"), false},
        {T("a.Dll"), false},
        {T("a.dlL"), false},
        {T("a.exe "), false},
        {T("a.exe."), false},
        {T("a.ex"), false},
        {T("exe"), false},
        {T("xe"), false},
        {T(""), false},
        {T("a.exe.txt"), false},
        {T("a.com"), false},
        {T("a.sys"), false},
        {T("a.exe\\"), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(hasAcceptedEnding(row.path, kEndings), row.accepted) << testing::PrintToString(NativeString(row.path));
    }
}

TEST(PathRules, FileNameByWindowsRules) {
    struct {
        const NativeChar* path;
        const NativeChar* name;
    } const rows[] = {
        {T("a.exe"), T("a.exe")},
        {T("dir\\a.exe"), T("a.exe")},
        {T("dir/a.exe"), T("a.exe")},
        {T("/usr/lib/x/b.dll"), T("b.dll")},
        {T("C:\\Windows\\System32\\kernel32.dll"), T("kernel32.dll")},
        {T("C:/mixed\\seps/c.dll"), T("c.dll")},
        {T("dir\\sub/a.exe"), T("a.exe")},
        {T("C:a.exe"), T("a.exe")},
        {T("z:a.exe"), T("a.exe")},
        {T("C:\\a.exe"), T("a.exe")},
        {T("1:a.exe"), T("1:a.exe")},
        {T("ab:c.exe"), T("ab:c.exe")},
        {T("\\\\server\\share\\d.dll"), T("d.dll")},
        {T("\\\\?\\C:\\long\\e.exe"), T("e.exe")},
        {T("-x.exe"), T("-x.exe")},
        {T("Mixed Case.EXE"), T("Mixed Case.EXE")},
        {T("dir\\"), T("")},
        {T(""), T("")},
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
        {T("C:\\Users\\A_FO~RMO\\A_LI~PRC.DLL"), true},  // Wine's hashed form
        {T("C:\\Users\\AFOLDE~1\\ALIBRA~1.DLL"), true},  // NTFS's and FAT's numbered form
        {T("C:\\Users\\AB12C~1.DLL"), true},              // NTFS's hashed form, after four clashes
        {T("dir/ALIBRA~1.DLL"), true},
        {T("C:ALIBRA~1.DLL"), true},
        {T("ALIBRA~1.DLL"), true},
        {T("~"), true},
        {T("C:\\PROGRA~1\\app.exe"), false},  // only a folder short: the name is the file's own
        {T("C:\\PROGRA~1\\"), false},
        {T("C:\\a.dll"), false},
        {T("a-1.dll"), false},
        {T(""), false},
    };
    for (const auto& row : aliases) {
        EXPECT_EQ(mayBeShortAlias(row.path), row.mayBeAlias) << testing::PrintToString(NativeString(row.path));
    }

    struct {
        const NativeChar* path;
        std::optional<NativeString> longPath;
        std::optional<NativeString> name;
    } const names[] = {
        {T("Z:\\t\\A_FO~RMO\\A_LI~PRC.DLL"), T("Z:\\t\\a folder\\a library with a long name.dll"),
         T("a library with a long name.dll")},
        {T("C:\\t\\ALIBRA~1.DLL"), T("C:\\t\\a library.Dll"), T("a library.Dll")},  // the suffix filter then skips it
        {T("ALIBRA~1.DLL"), T("a library.dll"), T("a library.dll")},
        {T("\\\\?\\C:\\t\\APROGR~1.EXE"), T("\\\\?\\C:\\t\\a program.exe"), T("a program.exe")},
        {T("C:\\t\\x~y.dll"), T("C:\\long\\x~y.dll"), std::nullopt},  // a real name with a '~'
        {T("C:\\t\\x~y.DLL"), T("C:\\t\\x~y.dll"), std::nullopt},     // the real name in other case
        {T("C:\\t\\X~Y.dll"), T("C:\\t\\x~y.dll"), std::nullopt},
        {T("C:\\t\\ALIBRA~1.DLL"), std::nullopt, std::nullopt},  // no long form (a missing file)
        {T("C:\\t\\ALIBRA~1.DLL"), T("C:\\t\\"), std::nullopt},
    };
    for (const auto& row : names) {
        EXPECT_EQ(longNameOf(row.path, row.longPath), row.name) << testing::PrintToString(NativeString(row.path));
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

}  // namespace
}  // namespace pebits
