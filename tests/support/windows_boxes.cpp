/*
 * Lists a process's visible dialogs by walking the top-level windows, and reads a window's class
 * and text. boxesOf tells a dialog by classOf, and its handles can go on to textOf, which sends
 * two messages with a limit of 5 s each.
 */
#include "support/windows_boxes.h"

#include <algorithm>
#include <iterator>

namespace pebits::testing {

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

std::wstring textOf(HWND window) {
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return L"<no answer>";
    // One more for the null that WM_GETTEXT writes, which its count leaves out.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                          5000, &got);
    text.resize(std::min<std::size_t>(got, length));
    return text;
}

std::vector<HWND> boxesOf(DWORD process) {
    struct Search {
        DWORD process;
        std::vector<HWND> found;
    } search{process, {}};
    struct Visit {
        static BOOL CALLBACK window(HWND window, LPARAM param) {
            auto& search = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == search.process && ::IsWindowVisible(window) && classOf(window) == L"#32770") {
                search.found.push_back(window);
            }
            // TRUE goes on to the next window; FALSE would end the walk at this one.
            return TRUE;
        }
    };
    ::EnumWindows(&Visit::window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace pebits::testing
