// Any byte string as a name through the stand-in's escaping: the output is valid UTF-8 with no
// control character and no bidi control, reads back to the input, and leaves other UTF-8 alone.
#include <algorithm>
#include <cstdint>
#include <string>

#include "app/terminal_text.h"
#include "fuzz_check.h"
#include "support/text_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pebits::testing;
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::string shown = pebits::escapeForTerminal(name);

    const std::optional<std::u32string> codes = decodeUtf8(shown);
    PEBITS_FUZZ_CHECK(codes.has_value());
    PEBITS_FUZZ_CHECK(std::none_of(codes->begin(), codes->end(), isUnsafeCode));
    PEBITS_FUZZ_CHECK(unescapeTerminal(shown) == std::optional<std::string>(name));

    const std::optional<std::u32string> nameCodes = decodeUtf8(name);
    if (nameCodes && std::none_of(nameCodes->begin(), nameCodes->end(), isUnsafeCode) &&
        name.find('\\') == std::string_view::npos) {
        PEBITS_FUZZ_CHECK(shown == name);
    }
    return 0;
}
