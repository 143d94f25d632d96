// The one working object of a run: sorts the paths it is given into three lists of file names.
#pragma once

#include <array>

#include "analyzer/native_string.h"
#include "app/user32.h"

namespace pebits {

class AnalyzePrograms {
public:
    // `args`: the command-line arguments after the program's own name, as passed.
    explicit AnalyzePrograms(std::vector<NativeString> args);

    // Examines every path once, in order. A path whose last four characters are not one of
    // `ext`, or that names no existing regular file, is skipped; every other path adds its
    // file name to exactly one list. Where that file name is a short (8.3) alias, the file's
    // long name stands in for it: its last four characters are tested, and it is listed.
    void classifyAll();

    // One box per non-empty list, in the order program32, program64, others (app/show_messages.cpp).
    void showMessages() const;

    User32 user32;
    const std::array<NativeString, 2> ext;
    FileNames program32;  // files that hold the 32-bit signature
    FileNames program64;  // files that hold the 64-bit signature and not the 32-bit one
    FileNames others;     // accepted files that hold neither, or could not be read

private:
    std::vector<NativeString> args_;
};

}  // namespace pebits
