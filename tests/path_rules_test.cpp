#include "analyzer/path_rules.h"

#include <gtest/gtest.h>

#include <array>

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

}  // namespace
}  // namespace pebits
