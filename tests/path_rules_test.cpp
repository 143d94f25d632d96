/*
 * Checks, table by table, the rules that turn a passed path into a listed name or a path to open:
 * which endings count, where the file name starts, when a long name replaces a short alias, and
 * when a full path needs the extended-length form. The inputs are plain strings, and the long form
 * of an alias is handed in as a value, so the rows can hold Windows paths on any platform. On
 * Windows, a scripted call also tests how grownText enlarges its buffer.
 */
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

// Lower case on purpose of the rows below: the match is exact, so "a.EXE" and "a.Dll" are refused
// with these endings.
const std::array<NativeString, 2> kEndings = {PEBITS_TEXT(".exe"), PEBITS_TEXT(".dll")};

// The ending must be the very last characters: a trailing space, dot or backslash refuses the
// path. Nothing need stand before it, so ".exe" alone passes, and paths shorter than an ending,
// the empty one included, must simply give false.
TEST(PathRules, AcceptedEndings) {
    struct {
        const NativeChar* path;
        bool accepted;
    } const rows[] = {
        {PEBITS_TEXT("a.exe"), true},      {PEBITS_TEXT("b.dll"), true},
        {PEBITS_TEXT(".exe"), true},       {PEBITS_TEXT("C:\\Program Files\\app\\x.dll"), true},
        {PEBITS_TEXT("-v.exe"), true},     {PEBITS_TEXT("a.EXE"), false},
        {PEBITS_TEXT("a.Dll"), false},     {PEBITS_TEXT("a.dlL"), false},
        {PEBITS_TEXT("a.exe "), false},    {PEBITS_TEXT("a.exe."), false},
        {PEBITS_TEXT("a.ex"), false},      {PEBITS_TEXT("exe"), false},
        {PEBITS_TEXT("xe"), false},        {PEBITS_TEXT(""), false},
        {PEBITS_TEXT("a.exe.txt"), false}, {PEBITS_TEXT("a.com"), false},
        {PEBITS_TEXT("a.sys"), false},     {PEBITS_TEXT("a.exe\\"), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(hasAcceptedEnding(row.path, kEndings), row.accepted)
            << ::testing::PrintToString(NativeString(row.path));
    }
}

// Both slashes separate on every platform, and the last of either kind decides. A drive prefix is
// one letter and a colon, so "C:a.exe" gives "a.exe" while "1:a.exe" and "ab:c.exe" stay whole. A
// path that ends in a separator has an empty name.
TEST(PathRules, FileNameByWindowsRules) {
    struct {
        const NativeChar* path;
        const NativeChar* name;
    } const rows[] = {
        {PEBITS_TEXT("a.exe"), PEBITS_TEXT("a.exe")},
        {PEBITS_TEXT("dir\\a.exe"), PEBITS_TEXT("a.exe")},
        {PEBITS_TEXT("dir/a.exe"), PEBITS_TEXT("a.exe")},
        {PEBITS_TEXT("/usr/lib/x/b.dll"), PEBITS_TEXT("b.dll")},
        {PEBITS_TEXT("C:\\Windows\\System32\\kernel32.dll"), PEBITS_TEXT("kernel32.dll")},
        {PEBITS_TEXT("C:/mixed\\seps/c.dll"), PEBITS_TEXT("c.dll")},
        {PEBITS_TEXT("dir\\sub/a.exe"), PEBITS_TEXT("a.exe")},
        {PEBITS_TEXT("C:a.exe"), PEBITS_TEXT("a.exe")},
        {PEBITS_TEXT("z:a.exe"), PEBITS_TEXT("a.exe")},
        {PEBITS_TEXT("C:\\a.exe"), PEBITS_TEXT("a.exe")},
        {PEBITS_TEXT("1:a.exe"), PEBITS_TEXT("1:a.exe")},
        {PEBITS_TEXT("ab:c.exe"), PEBITS_TEXT("ab:c.exe")},
        {PEBITS_TEXT("\\\\server\\share\\d.dll"), PEBITS_TEXT("d.dll")},
        {PEBITS_TEXT("\\\\?\\C:\\long\\e.exe"), PEBITS_TEXT("e.exe")},
        {PEBITS_TEXT("-x.exe"), PEBITS_TEXT("-x.exe")},
        {PEBITS_TEXT("Mixed Case.EXE"), PEBITS_TEXT("Mixed Case.EXE")},
        {PEBITS_TEXT("dir\\"), PEBITS_TEXT("")},
        {PEBITS_TEXT(""), PEBITS_TEXT("")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fileNameOf(row.path), NativeString(row.name));
    }
}

// What a short alias is recognised by, and which name then counts: the last component of the
// long form, unless it is the passed name itself (in any ASCII case).
TEST(PathRules, ShortAliasesCountByTheLongName) {
    // A '~' in the last component is enough here, as the lone "~" shows. The answer is only a "may
    // be": a real name can hold one too, and longNameOf below settles that by comparing names.
    struct {
        const NativeChar* path;
        bool mayBeAlias;
    } const aliases[] = {
        {PEBITS_TEXT("C:\\Users\\A_FO~RMO\\A_LI~PRC.DLL"), true},  // Wine's hashed form
        {PEBITS_TEXT("C:\\Users\\AFOLDE~1\\ALIBRA~1.DLL"), true},  // NTFS's and FAT's numbered form
        {PEBITS_TEXT("C:\\Users\\AB12C~1.DLL"), true},             // NTFS's hashed form, after four clashes
        {PEBITS_TEXT("dir/ALIBRA~1.DLL"), true},
        {PEBITS_TEXT("C:ALIBRA~1.DLL"), true},
        {PEBITS_TEXT("ALIBRA~1.DLL"), true},
        {PEBITS_TEXT("~"), true},
        {PEBITS_TEXT("C:\\PROGRA~1\\app.exe"), false},  // only a folder short: the name is the file's own
        {PEBITS_TEXT("C:\\PROGRA~1\\"), false},
        {PEBITS_TEXT("C:\\a.dll"), false},
        {PEBITS_TEXT("a-1.dll"), false},
        {PEBITS_TEXT(""), false},
    };
    for (const auto& row : aliases) {
        EXPECT_EQ(mayBeShortAlias(row.path), row.mayBeAlias) << ::testing::PrintToString(NativeString(row.path));
    }

    // A nullopt name means that the passed name stands. Only last components are compared, so
    // "C:\t\x~y.dll" against "C:\long\x~y.dll" gives nullopt although the folders differ. A long
    // form that ends in a separator has no name to offer and gives nullopt too.
    struct {
        const NativeChar* path;
        std::optional<NativeString> longPath;
        std::optional<NativeString> name;
    } const names[] = {
        {PEBITS_TEXT("Z:\\t\\A_FO~RMO\\A_LI~PRC.DLL"), PEBITS_TEXT("Z:\\t\\a folder\\a library with a long name.dll"),
         PEBITS_TEXT("a library with a long name.dll")},
        {PEBITS_TEXT("C:\\t\\ALIBRA~1.DLL"), PEBITS_TEXT("C:\\t\\a library.Dll"),
         PEBITS_TEXT("a library.Dll")},  // the suffix filter then skips it
        {PEBITS_TEXT("ALIBRA~1.DLL"), PEBITS_TEXT("a library.dll"), PEBITS_TEXT("a library.dll")},
        {PEBITS_TEXT("\\\\?\\C:\\t\\APROGR~1.EXE"), PEBITS_TEXT("\\\\?\\C:\\t\\a program.exe"),
         PEBITS_TEXT("a program.exe")},
        {PEBITS_TEXT("C:\\t\\x~y.dll"), PEBITS_TEXT("C:\\long\\x~y.dll"), std::nullopt},  // a real name with a '~'
        {PEBITS_TEXT("C:\\t\\x~y.DLL"), PEBITS_TEXT("C:\\t\\x~y.dll"), std::nullopt},     // the real name in other case
        {PEBITS_TEXT("C:\\t\\X~Y.dll"), PEBITS_TEXT("C:\\t\\x~y.dll"), std::nullopt},
        {PEBITS_TEXT("C:\\t\\ALIBRA~1.DLL"), std::nullopt, std::nullopt},  // no long form (a missing file)
        {PEBITS_TEXT("C:\\t\\ALIBRA~1.DLL"), PEBITS_TEXT("C:\\t\\"), std::nullopt},
    };
    for (const auto& row : names) {
        EXPECT_EQ(longNameOf(row.path, row.longPath), row.name) << ::testing::PrintToString(NativeString(row.path));
    }
}

// Full paths, as GetFullPathNameW gives them, padded with folders of x to `length` characters.
std::wstring padded(const std::wstring& head, std::size_t length, const std::wstring& tail = L"\\f.dll") {
    // Adds two characters at a time, and a single x when just one is missing, so the length is hit
    // exactly. For "C:\work" (7) and the tail (6), 259 leaves 246, which is 123 folders; 260
    // leaves 247, so the last folder becomes "xx". A head and tail already long enough are joined
    // without padding.
    std::wstring path = head;
    while (path.size() + tail.size() < length) path += (length - path.size() - tail.size() > 1 ? L"\\x" : L"x");
    return path + tail;
}

TEST(PathRules, ExtendedLengthFormOfLongFullPaths) {
    const std::wstring under = padded(L"C:\\work", kMaxPath - 1), at = padded(L"C:\\work", kMaxPath);
    const std::wstring unc = padded(L"\\\\server\\share", 300);
    const std::wstring slashed = padded(L"c:/work", 300, L"/f.dll");
    // Windows does not turn slashes into backslashes in a path that starts with "\\?\", so the
    // extended form must already hold backslashes throughout. The drive letter keeps its case.
    std::wstring slashedAsBackslashed = slashed;
    std::replace(slashedAsBackslashed.begin(), slashedAsBackslashed.end(), L'/', L'\\');
    // A drive path gets the prefix put before it. A server path loses its two leading separators,
    // hence substr(2), and gets "\\?\UNC\" in their place.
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
    // Guards the fixture: padded() must give the lengths the rows stand for.
    EXPECT_EQ(under.size(), kMaxPath - 1);
    EXPECT_EQ(at.size(), kMaxPath);
}

#ifdef _WIN32
TEST(Win32Text, GrowsAsTheCallAsksAndGivesUpOnFailureOrANeedThatKeepsGrowing) {
    // A call as GetFullPathNameW answers: the text's length at the n-th call is lengths[n] (the
    // last one repeated); 0 is a failure.
    struct {
        // The number of calls shows the buffer's growth. In "grew once", 1000 characters do not
        // fit the first buffer and 1500 do not fit the second, so the third call succeeds. In
        // "keeps growing" the text is longer at each call, and after the fourth the result must be
        // nullopt rather than an endless loop.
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
            // Counts the call and picks its length in one step; the index stops at the last entry,
            // so a single length serves repeated calls.
            const std::size_t length = row.lengths[std::min<std::size_t>(calls++, row.lengths.size() - 1)];
            if (length == 0) return 0;
            // Too small a buffer is answered with the size needed, NUL included, while success
            // returns the length without it. With a size of 260, a length of 259 fits and 260 asks
            // for 261.
            if (length + 1 > size) return static_cast<DWORD>(length + 1);
            std::fill_n(into, length, L'x');
            into[length] = L'\0';
            return static_cast<DWORD>(length);
        });
        // Comparing whole strings also catches a result that keeps the NUL or unused buffer space
        // at its end.
        EXPECT_EQ(text, row.expected ? std::optional(std::wstring(*row.expected, L'x')) : std::nullopt) << row.name;
        EXPECT_EQ(calls, row.calls) << row.name;
    }
}
#endif

}  // namespace
}  // namespace pebits
