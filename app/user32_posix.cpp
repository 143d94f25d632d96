#include <cstdio>
#include <cstring>

#include "app/terminal_text.h"
#include "app/user32.h"

namespace pebits {
namespace {

// Prints the box as its caption on a line, the text, and a line feed, with an empty line
// between boxes; returns at once, as if OK had been pressed.
int standInMessageBox(void*, const char* text, const char* caption, unsigned) {
    static bool first = true;
    if (!first) std::fputs("\n", stdout);
    first = false;
    std::fputs(caption, stdout);
    std::fputs("\n", stdout);
    std::fputs(text, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return 1;  // IDOK
}

}  // namespace

User32 User32::load() { return User32(&standInMessageBox); }

NativeString boxLine(const NativeString& name) { return escapeForTerminal(name); }

}  // namespace pebits
