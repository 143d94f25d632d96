/*
 * Picks a prefix by how the full path begins, with a drive or with two separators, and joins it to
 * the rest.
 */
#include "analyzer/long_path.h"

#include <algorithm>

#include "analyzer/path_rules.h"

namespace pebits {
namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::optional<std::wstring> extendedLengthForm(std::wstring_view fullPath) {
    // Past this check the path holds at least 260 characters, so the fixed indexes up to 3 below
    // are in range.
    if (fullPath.size() < kMaxPath) return std::nullopt;
    std::wstring_view prefix;
    std::wstring_view rest;
    if (fullPath.size() >= 3 && startsWithDrive(fullPath) && isSeparator(fullPath[2])) {
        prefix = L"\\\\?\\", rest = fullPath;
    } else if (isSeparator(fullPath[0]) && isSeparator(fullPath[1])) {
        // "\\?\..." and "\\.\..." are passed to the system as they are; anything else is UNC.
        if ((fullPath[2] == L'?' || fullPath[2] == L'.') && isSeparator(fullPath[3])) return std::nullopt;
        // The prefix ends in its own backslash, so the path's two leading separators are dropped.
        prefix = L"\\\\?\\UNC\\", rest = fullPath.substr(2);
    } else {
        return std::nullopt;
    }
    std::wstring extended(prefix);
    extended += rest;
    std::replace(extended.begin() + static_cast<std::ptrdiff_t>(prefix.size()), extended.end(), L'/', L'\\');
    return extended;
}

}  // namespace pebits
