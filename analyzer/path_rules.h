// What pebits takes from a path's text alone: its ending and its file name, by Windows rules.
#pragma once

#include <span>

#include "analyzer/native_string.h"

namespace pebits {

// True when the path's last four characters (UTF-16 code units on Windows, bytes elsewhere)
// equal one of `endings`, exactly and case-sensitively.
bool hasAcceptedEnding(const NativeString& path, std::span<const NativeString> endings);

// The text after the last backslash or slash; for a path with neither that begins with a
// drive letter and a colon, the text after the colon; otherwise the whole path. Unchanged.
NativeString fileNameOf(const NativeString& path);

}  // namespace pebits
