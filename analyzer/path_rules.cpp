#include "analyzer/path_rules.h"

#include <algorithm>

namespace pebits {

bool hasAcceptedEnding(const NativeString& path, std::span<const NativeString> endings) {
    const std::size_t count = std::min<std::size_t>(4, path.size());
    const NativeString last = path.substr(path.size() - count);
    return std::find(endings.begin(), endings.end(), last) != endings.end();
}

NativeString fileNameOf(const NativeString& path) {
    const std::size_t separator = path.find_last_of(PEBITS_TEXT("\\/"));
    if (separator != NativeString::npos) return path.substr(separator + 1);
    const bool driveLetter = path.size() >= 2 && path[1] == PEBITS_TEXT(':') &&
                             ((path[0] >= PEBITS_TEXT('A') && path[0] <= PEBITS_TEXT('Z')) ||
                              (path[0] >= PEBITS_TEXT('a') && path[0] <= PEBITS_TEXT('z')));
    return driveLetter ? path.substr(2) : path;
}

}  // namespace pebits
