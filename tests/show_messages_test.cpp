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
    EXPECT_EQ(showFor({}, {PEBITS_TEXT("b.dll")}, {}),
              (std::vector<Box>{{nullptr, PEBITS_TEXT("b.dll"), kCaption64, kStyle}}));
    EXPECT_EQ(showFor({PEBITS_TEXT("a.exe")}, {PEBITS_TEXT("b.dll"), PEBITS_TEXT("c.dll")}, {PEBITS_TEXT("t.dll")}),
              (std::vector<Box>{{nullptr, PEBITS_TEXT("a.exe"), kCaption32, kStyle},
                                {nullptr, PEBITS_TEXT("b.dll\nc.dll"), kCaption64, kStyle},
                                {nullptr, PEBITS_TEXT("t.dll"), kCaptionOthers, kStyle}}));
    EXPECT_EQ(showFor({PEBITS_TEXT("a.exe"), PEBITS_TEXT("a.exe"), PEBITS_TEXT("x.exe")}, {}, {PEBITS_TEXT("t.dll")}),
              (std::vector<Box>{{nullptr, PEBITS_TEXT("a.exe\na.exe\nx.exe"), kCaption32, kStyle},
                                {nullptr, PEBITS_TEXT("t.dll"), kCaptionOthers, kStyle}}));
}

// The captions as they reach MessageBoxW (the stand-in's printer elsewhere), all three, against
// their code points spelled out here: apart from the code's literals and from native_text.h.
TEST(ShowMessages, CaptionsAreTheExactCodePoints) {
    std::vector<NativeString> captions;
    for (const Box& box : showFor({PEBITS_TEXT("a.exe")}, {PEBITS_TEXT("b.dll")}, {PEBITS_TEXT("t.dll")}))
        captions.push_back(box.caption);
#ifdef _WIN32
    const std::vector<NativeString> expected = {
        {L'3', L'2', wchar_t(0x30D3), wchar_t(0x30C3), wchar_t(0x30C8)},  // 32ビット
        {L'6', L'4', wchar_t(0x30D3), wchar_t(0x30C3), wchar_t(0x30C8)},  // 64ビット
        {wchar_t(0x4F8B), wchar_t(0x5916)},                               // 例外
    };
#else
    const std::vector<NativeString> expected = {
        "32\xE3\x83\x93\xE3\x83\x83\xE3\x83\x88",  // 32ビット in UTF-8
        "64\xE3\x83\x93\xE3\x83\x83\xE3\x83\x88",  // 64ビット
        "\xE4\xBE\x8B\xE5\xA4\x96",                // 例外
    };
#endif
    EXPECT_EQ(captions, expected);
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
