// Bytes made safe to print on a terminal, one name a line.
#pragma once

#include <string>
#include <string_view>

namespace pebits {

// Copies `bytes`, writing as \xHH (two lower-case hex digits) every byte below 0x20, 0x7F, the
// backslash, each byte of a C1 control (U+0080..U+009F) or of a bidirectional formatting
// character (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), and every byte that is
// not part of valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). The result
// is valid UTF-8 without those characters, and reading its escapes back gives `bytes` again.
std::string escapeForTerminal(std::string_view bytes);

}  // namespace pebits
