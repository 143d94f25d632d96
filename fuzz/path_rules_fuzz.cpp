// Any byte string as a path through the suffix filter and the file-name rule.
#include <cstdint>
#include <string>

#include "analyzer/path_rules.h"
#include "fuzz_check.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string ext[] = {".exe", ".dll"};

    const bool accepted = pebits::hasAcceptedEnding(path, ext);
    PEBITS_FUZZ_CHECK(accepted == (path.ends_with(".exe") || path.ends_with(".dll")));

    // The name is the path's tail, holds no separator, and is cut exactly where the rule says.
    const std::string name = pebits::fileNameOf(path);
    PEBITS_FUZZ_CHECK(path.ends_with(name));
    PEBITS_FUZZ_CHECK(name.find_first_of("/\\") == std::string::npos);
    const std::size_t cut = path.size() - name.size();
    if (path.find_first_of("/\\") != std::string::npos) {
        PEBITS_FUZZ_CHECK(cut > 0 && isSeparator(path[cut - 1]));
    } else {
        const bool drive = path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':';
        PEBITS_FUZZ_CHECK(cut == (drive ? 2u : 0u));
    }
    // A listed name keeps the ending that let its path in.
    if (accepted) PEBITS_FUZZ_CHECK(pebits::hasAcceptedEnding(name, ext));
    return 0;
}
