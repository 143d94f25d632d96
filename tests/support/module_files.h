// Where a loaded DLL came from, for the tests of USER32's loading.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "analyzer/long_path.h"

namespace pebits::testing {

inline std::wstring lowerCase(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// The file of the module that holds `address` (a function of it), in lower case.
inline std::wstring moduleFileOf(const void* address) {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &module);
    wchar_t path[kMaxPath] = {};
    ::GetModuleFileNameW(module, path, kMaxPath);
    return lowerCase(path);
}

// Whether `path` (in lower case) is the file `name` of the system folder. A 32-bit program on
// 64-bit Windows may be told either folder for a system DLL: System32, which it asks for, or
// SysWOW64, from which WOW64 loads it.
inline bool inSystemFolder(const std::wstring& path, const wchar_t* name) {
    wchar_t folder[kMaxPath] = {};
    ::GetSystemDirectoryW(folder, kMaxPath);
    if (path == lowerCase(std::wstring(folder) + L"\\" + name)) return true;
    wchar_t wow64[kMaxPath] = {};
    return sizeof(void*) == 4 && ::GetSystemWow64DirectoryW(wow64, kMaxPath) != 0 &&
           path == lowerCase(std::wstring(wow64) + L"\\" + name);
}

}  // namespace pebits::testing
