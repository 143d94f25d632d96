// The text report of every system but Windows: a stand-in for the message box that prints each
// box on standard output, the boxes' lines escaped for a terminal, and whether all went out.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/terminal_text.h"
#include "app/user32.h"

namespace pebits {
namespace {

int firstWriteError = 0;  // errno of the report's first failed write; 0 while all went out

// Writes all of `bytes` on standard output, unbuffered, so that a failure is seen here.
bool writeOut(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Prints the box as its caption on a line, the text, and a line feed, with an empty line
// between boxes; returns at once, as if OK had been pressed. A box that cannot be written is
// noted for reportWritten, and the next box is tried all the same.
int standInMessageBox(void*, const char* text, const char* caption, unsigned) {
    static bool first = true;
    std::string box = first ? "" : "\n";
    first = false;
    box.append(caption).append("\n").append(text).append("\n");
    if (!writeOut(box) && firstWriteError == 0) firstWriteError = errno != 0 ? errno : EIO;
    return 1;  // IDOK
}

}  // namespace

User32 User32::load() { return User32(&standInMessageBox); }

NativeString boxLine(const NativeString& name) { return escapeForTerminal(name); }

bool reportWritten() {
    if (firstWriteError == 0) return true;
    const std::string line = std::string("pebits: cannot write the report: ") + std::strerror(firstWriteError) + "\n";
    while (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {}
    return false;
}

}  // namespace pebits
