// What pebits takes from a path's text alone: its ending and its file name, by Windows rules.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "analyzer/native_string.h"

namespace pebits {

// Whether `path` begins with a drive letter (A to Z in either case) and a colon.
template <typename Char>
constexpr bool startsWithDrive(std::basic_string_view<Char> path) {
    return path.size() >= 2 && path[1] == Char(':') &&
           ((path[0] >= Char('A') && path[0] <= Char('Z')) || (path[0] >= Char('a') && path[0] <= Char('z')));
}

// True when the path's last four characters (UTF-16 code units on Windows, bytes elsewhere)
// equal one of `endings`, exactly and case-sensitively.
bool hasAcceptedEnding(const NativeString& path, std::span<const NativeString> endings);

// The text after the last backslash or slash; for a path with neither that begins with a
// drive letter and a colon, the text after the colon; otherwise the whole path. Unchanged.
NativeString fileNameOf(const NativeString& path);

// Whether the path's file name may be a short (8.3) alias that Windows made up: every
// generated short name holds a '~' (NTFS's and FAT's "ALIBRA~1.DLL", Wine's "A_LI~PRC.DLL").
// Only such a path is worth asking Windows for its long form.
bool mayBeShortAlias(const NativeString& path);

// The file's own name when `path`'s file name is an alias of it: the file name of `longPath`
// (the long form that Windows gave for `path`) where it differs from the one passed other
// than in the case of ASCII letters. nullopt otherwise (no long form, the same name, the real
// name written in other case): the path is then tested and named as passed.
std::optional<NativeString> longNameOf(const NativeString& path, const std::optional<NativeString>& longPath);

}  // namespace pebits
