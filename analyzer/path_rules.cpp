/*
 * One helper finds where the file name begins, and the name, alias and long-name functions share
 * it; the ending test reads the path's tail instead.
 */
#include "analyzer/path_rules.h"

#include <algorithm>

namespace pebits {
namespace {

NativeChar asciiUpper(NativeChar c) {
    return c >= PEBITS_TEXT('a') && c <= PEBITS_TEXT('z') ? static_cast<NativeChar>(c - 0x20) : c;
}

bool sameButForAsciiCase(const NativeString& a, const NativeString& b) {
    // With both ends given, names of different length compare unequal and nothing is read past the
    // shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](NativeChar x, NativeChar y) { return asciiUpper(x) == asciiUpper(y); });
}

// Where the file name begins (fileNameOf).
std::size_t fileNameStart(const NativeString& path) {
    const std::size_t separator = path.find_last_of(PEBITS_TEXT("\\/"));
    if (separator != NativeString::npos) return separator + 1;
    return startsWithDrive(std::basic_string_view<NativeChar>(path)) ? 2 : 0;
}

}  // namespace

bool hasAcceptedEnding(const NativeString& path, std::span<const NativeString> endings) {
    // The minimum keeps the subtraction below from wrapping on a path of under four characters.
    const std::size_t count = std::min<std::size_t>(4, path.size());
    const NativeString last = path.substr(path.size() - count);
    return std::find(endings.begin(), endings.end(), last) != endings.end();
}

NativeString fileNameOf(const NativeString& path) { return path.substr(fileNameStart(path)); }

bool mayBeShortAlias(const NativeString& path) {
    // Searching from the name on ignores a '~' in a folder: "C:\PROGRA~1\a.exe" gives false.
    return path.find(PEBITS_TEXT('~'), fileNameStart(path)) != NativeString::npos;
}

std::optional<NativeString> longNameOf(const NativeString& path, const std::optional<NativeString>& longPath) {
    if (!longPath) return std::nullopt;
    NativeString longName = fileNameOf(*longPath);
    // A long path that ends in a separator has an empty name, which cannot stand in.
    if (longName.empty() || sameButForAsciiCase(longName, fileNameOf(path))) return std::nullopt;
    return longName;
}

}  // namespace pebits
