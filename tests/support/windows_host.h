// What runs the Windows tests: Windows itself or Wine, where some behaviours differ.
#pragma once

#include <windows.h>

namespace pebits::testing {

// Whether this is Wine: its ntdll exports wine_get_version.
inline bool runsOnWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace pebits::testing
