// The platform's own text for paths and the boxes: UTF-16 on Windows, bytes (UTF-8 by custom) elsewhere.
#pragma once

#include <string>
#include <vector>

namespace pebits {

#ifdef _WIN32
using NativeChar = wchar_t;
#define PEBITS_TEXT(literal) L##literal
#else
using NativeChar = char;
#define PEBITS_TEXT(literal) literal
#endif

using NativeString = std::basic_string<NativeChar>;

// File names in argument order, duplicates kept.
using FileNames = std::vector<NativeString>;

}  // namespace pebits
