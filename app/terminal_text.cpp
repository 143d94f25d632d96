#include "app/terminal_text.h"

#include <cstdint>

namespace pebits {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 if none starts there.
std::size_t validSequenceLength(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < min || surrogate || code > 0x10FFFF) return 0;
    return length;
}

bool isControl(std::uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

void appendEscaped(std::string& out, std::uint8_t byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

}  // namespace

std::string escapeForTerminal(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = validSequenceLength(bytes);
        const auto lead = static_cast<std::uint8_t>(bytes[0]);
        // A two-byte sequence with lead 0xC2 and a second byte up to 0x9F is a C1 control.
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<std::uint8_t>(bytes[1]) <= 0x9F;
        if (length == 0 || c1 || (length == 1 && (isControl(lead) || lead == '\\'))) {
            for (std::size_t i = 0; i < (c1 ? 2u : 1u); ++i) appendEscaped(out, static_cast<std::uint8_t>(bytes[i]));
            bytes.remove_prefix(c1 ? 2 : 1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace pebits
