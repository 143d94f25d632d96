// Text that a Win32 function writes into the caller's buffer, for the functions that answer a
// buffer too small with the size they need (GetFullPathNameW, GetLongPathNameW,
// GetSystemDirectoryW).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace pebits {

// `fill(buffer, size)` is such a call: it returns the length written (NUL not counted) when
// `size` units hold it, else the size needed (NUL counted), and 0 on failure. Starts at
// MAX_PATH and grows as asked; nullopt on failure, or when the need keeps growing (the answer
// changed between calls more than a few times).
template <typename Fill>
std::optional<std::wstring> grownText(Fill fill) {
    std::wstring text(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD length = static_cast<DWORD>(fill(text.data(), static_cast<DWORD>(text.size())));
        if (length == 0) return std::nullopt;
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.resize(length);
    }
    return std::nullopt;
}

}  // namespace pebits
