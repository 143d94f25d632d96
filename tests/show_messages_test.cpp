#include <gtest/gtest.h>

#include "analyzer/analyze_programs.h"
#include "support/native_text.h"

namespace pebits {
namespace {

struct Box {
    void* owner;
    NativeString text;
    NativeString caption;
    unsigned style;
    bool operator==(const Box&) const = default;
};

std::vector<Box> boxes;

int PEBITS_WINAPI recordBox(void* owner, const NativeChar* text, const NativeChar* caption, unsigned style) {
    boxes.push_back({owner, text, caption, style});
    return 1;
}

using testing::kCaption32;
using testing::kCaption64;
using testing::kCaptionOthers;
constexpr unsigned kStyle = 0x40;

std::vector<Box> showFor(const FileNames& program32, const FileNames& program64, const FileNames& others) {
    AnalyzePrograms analyzer({});
    analyzer.user32 = User32(&recordBox);
    analyzer.program32 = program32;
    analyzer.program64 = program64;
    analyzer.others = others;
    boxes.clear();
    analyzer.showMessages();
    return boxes;
}

TEST(ShowMessages, OneBoxPerNonEmptyListInFixedOrder) {
    EXPECT_EQ(showFor({}, {}, {}), std::vector<Box>{});
    EXPECT_EQ(showFor({}, {PEBITS_TEXT("b.dll")}, {}), (std::vector<Box>{{nullptr, PEBITS_TEXT("b.dll"), kCaption64, kStyle}}));
    EXPECT_EQ(showFor({PEBITS_TEXT("a.exe")}, {PEBITS_TEXT("b.dll"), PEBITS_TEXT("c.dll")}, {PEBITS_TEXT("t.dll")}),
              (std::vector<Box>{{nullptr, PEBITS_TEXT("a.exe"), kCaption32, kStyle},
                                {nullptr, PEBITS_TEXT("b.dll\nc.dll"), kCaption64, kStyle},
                                {nullptr, PEBITS_TEXT("t.dll"), kCaptionOthers, kStyle}}));
    EXPECT_EQ(showFor({PEBITS_TEXT("a.exe"), PEBITS_TEXT("a.exe"), PEBITS_TEXT("x.exe")}, {}, {PEBITS_TEXT("t.dll")}),
              (std::vector<Box>{{nullptr, PEBITS_TEXT("a.exe\na.exe\nx.exe"), kCaption32, kStyle},
                                {nullptr, PEBITS_TEXT("t.dll"), kCaptionOthers, kStyle}}));
}

TEST(ShowMessages, CaptionsAreTheExactCodePoints) {
#ifdef _WIN32
    EXPECT_EQ(kCaption32, (std::wstring{L'3', L'2', wchar_t(0x30D3), wchar_t(0x30C3), wchar_t(0x30C8)}));
    EXPECT_EQ(kCaptionOthers, (std::wstring{wchar_t(0x4F8B), wchar_t(0x5916)}));
#else
    EXPECT_EQ(kCaption32, "32\xE3\x83\x93\xE3\x83\x83\xE3\x83\x88");
    EXPECT_EQ(kCaption64, "64\xE3\x83\x93\xE3\x83\x83\xE3\x83\x88");
    EXPECT_EQ(kCaptionOthers, "\xE4\xBE\x8B\xE5\xA4\x96");
#endif
}

TEST(ShowMessages, NamesKeepTheirCharacters) {
#ifdef _WIN32
    // UTF-16 as it came, a surrogate pair and a line feed inside a name included.
    const NativeString odd = L"\u65E5\U0001F600 \"q\".exe";
    EXPECT_EQ(showFor({}, {}, {odd}), (std::vector<Box>{{nullptr, odd, kCaptionOthers, kStyle}}));
#else
    // The stand-in escapes per name, so a line feed inside a name cannot pass for a separator.
    EXPECT_EQ(showFor({}, {}, {"a\nb.dll", "c.dll"}),
              (std::vector<Box>{{nullptr, "a\\x0ab.dll\nc.dll", kCaptionOthers, kStyle}}));
#endif
}

}  // namespace
}  // namespace pebits
