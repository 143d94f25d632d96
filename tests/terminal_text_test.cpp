#include "app/terminal_text.h"

#include <gtest/gtest.h>

namespace pebits {
namespace {

TEST(TerminalText, EscapesWhatCouldActOnATerminal) {
    struct {
        std::string in;
        std::string out;
    } const rows[] = {
        {"plain.exe", "plain.exe"},
        {"with space.dll", "with space.dll"},
        {"\xE6\x97\xA5\xE6\x9C\xAC.exe", "\xE6\x97\xA5\xE6\x9C\xAC.exe"},  // 日本, kept
        {"\xF0\x9F\x98\x80.dll", "\xF0\x9F\x98\x80.dll"},                  // U+1F600, kept
        {"a\nb.exe", "a\\x0ab.exe"},
        {"\x1b[31mred.exe", "\\x1b[31mred.exe"},
        {std::string("nul\0.exe", 8), "nul\\x00.exe"},
        {"tab\t\r.exe", "tab\\x09\\x0d.exe"},
        {"del\x7F.exe", "del\\x7f.exe"},
        {"back\\slash", "back\\x5cslash"},
        {"c1\xC2\x9B"
         "31m.exe",
         "c1\\xc2\\x9b31m.exe"},                 // U+009B, a CSI on some terminals
        {"c1\xC2\x9F.exe", "c1\\xc2\\x9f.exe"},  // U+009F, the last C1 control
        {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},        // U+00A0 is printable
        // Bidi controls, each bound of each range, and their printable neighbours.
        {"evil\xE2\x80\xAElld.exe", "evil\\xe2\\x80\\xaelld.exe"},   // U+202E RLO
        {"\xD8\x9C\xD8\x9B\xD8\x9D", "\\xd8\\x9c\xD8\x9B\xD8\x9D"},  // U+061C ALM; U+061B, U+061D kept
        {"\xE2\x80\x8D\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\x90",
         "\xE2\x80\x8D\\xe2\\x80\\x8e\\xe2\\x80\\x8f\xE2\x80\x90"},  // U+200E LRM, U+200F RLM
        {"\xE2\x80\xA9\xE2\x80\xAA\xE2\x80\xAF",
         "\xE2\x80\xA9\\xe2\\x80\\xaa\xE2\x80\xAF"},  // U+202A LRE; U+2029, U+202F kept
        {"\xE2\x81\xA5\xE2\x81\xA6\xE2\x81\xA9\xE2\x81\xAA",
         "\xE2\x81\xA5\\xe2\\x81\\xa6\\xe2\\x81\\xa9\xE2\x81\xAA"},  // U+2066 LRI, U+2069 PDI
        {"lone\x80.exe", "lone\\x80.exe"},
        {"latin1\xE9.exe", "latin1\\xe9.exe"},
        {"overlong\xC0\xAF", "overlong\\xc0\\xaf"},
        {"overlong3\xE0\x80\xAF", "overlong3\\xe0\\x80\\xaf"},
        {"surrogate\xED\xA0\x80", "surrogate\\xed\\xa0\\x80"},
        {"too big\xF4\x90\x80\x80", "too big\\xf4\\x90\\x80\\x80"},
        {"lead\xE6\xC3\xA9.exe", "lead\\xe6\xC3\xA9.exe"},  // a lead byte where a continuation belongs; é kept
        {"cut\xE6\x97", "cut\\xe6\\x97"},
        {"\xE6\x97"
         "x",
         "\\xe6\\x97x"},
        {"\xFF\xFE", "\\xff\\xfe"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(escapeForTerminal(row.in), row.out) << testing::PrintToString(row.in);
    }
}

}  // namespace
}  // namespace pebits
