// Message boxes on the screen, as the Windows tests find and read them through USER32.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace pebits::testing {

std::wstring classOf(HWND window);

// A window's text, asked for with a timeout (WM_GETTEXT is marshalled between processes), so
// that a hung box cannot hang the test; "<no answer>" then.
std::wstring textOf(HWND window);

// The visible dialog boxes (class "#32770") of one process.
std::vector<HWND> boxesOf(DWORD process);

}  // namespace pebits::testing
