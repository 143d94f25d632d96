// The form in which Windows opens a path too long for its classic path rules. Pure text work, so
// that it can be tested on any system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pebits {

// MAX_PATH: the classic limit of a full path, its terminating NUL included.
inline constexpr std::size_t kMaxPath = 260;

// For a full path (as GetFullPathNameW gives it) of kMaxPath UTF-16 units or more: its
// extended-length form, "\\?\" + the path for a drive path, "\\?\UNC\server\share\..." for
// "\\server\share\...", with every slash turned into a backslash (nothing parses that form
// further). nullopt for a shorter path, best opened as passed, and for a path already in the
// "\\?\" or "\\.\" form or of no form that can be extended.
std::optional<std::wstring> extendedLengthForm(std::wstring_view fullPath);

}  // namespace pebits
