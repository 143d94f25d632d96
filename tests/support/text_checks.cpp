/*
 * Decodes UTF-8 strictly and undoes \xHH escapes, for checking output. The two functions are
 * independent and keep no state; each gives nullopt for the whole text at the first fault, and an
 * empty result for empty text.
 */
#include "support/text_checks.h"

#include <cstdint>

namespace pebits::testing {

std::optional<std::u32string> decodeUtf8(std::string_view text) {
    // Rows of the table: a lead byte range, then the allowed range of each following byte.
    struct Row {
        std::uint8_t leadLow, leadHigh, secondLow, secondHigh;
        std::size_t length;
    };
    // Lead bytes in no row (80 to C1, F5 to FF) are refused. The narrower second bytes shut out
    // overlong forms (E0, F0), surrogates (ED) and codes above U+10FFFF (F4).
    static constexpr Row kRows[] = {
        {0x00, 0x7F, 0x00, 0x00, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
        {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
        {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    static constexpr std::uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::u32string codes;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
        const Row* row = nullptr;
        for (const Row& candidate : kRows) {
            if (at(0) >= candidate.leadLow && at(0) <= candidate.leadHigh) row = &candidate;
        }
        // The length is checked first, so that the reads of later bytes stay inside the text.
        if (row == nullptr || text.size() - i < row->length) return std::nullopt;
        if (row->length > 1 && (at(1) < row->secondLow || at(1) > row->secondHigh)) return std::nullopt;
        char32_t code = at(0) & kLeadMask[row->length];
        for (std::size_t k = 1; k < row->length; ++k) {
            if (k > 1 && (at(k) < 0x80 || at(k) > 0xBF)) return std::nullopt;
            // For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
            code = (code << 6) | (at(k) & 0x3F);
        }
        codes.push_back(code);
        i += row->length;
    }
    return codes;
}

std::optional<std::string> unescapeTerminal(std::string_view text) {
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // An escape takes four characters, so a shorter tail fails before its digits are read.
        if (text.size() - i < 4 || text[i + 1] != 'x') return std::nullopt;
        const int high = hexValue(text[i + 2]), low = hexValue(text[i + 3]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return bytes;
}

}  // namespace pebits::testing
