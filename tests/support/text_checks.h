// Independent readers of the stand-in's output, for the tests and the fuzz targets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebits::testing {

// The code points of `text`, or nullopt unless it is well-formed UTF-8 (Unicode's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF).
std::optional<std::u32string> decodeUtf8(std::string_view text);

// C0 controls, DEL and C1 controls: what a terminal may act on.
constexpr bool isControlCode(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// The bidirectional formatting characters: ALM, LRM, RLM, the embeddings and overrides
// LRE..RLO with PDF, and the isolates LRI..PDI. A terminal that does bidi reorders text by them.
constexpr bool isBidiControl(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// What the stand-in never lets through to the terminal as it is.
constexpr bool isUnsafeCode(char32_t code) { return isControlCode(code) || isBidiControl(code); }

// Reads back each \xHH (two lower-case hex digits); nullopt for any other backslash.
std::optional<std::string> unescapeTerminal(std::string_view text);

}  // namespace pebits::testing
