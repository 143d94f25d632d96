// The message-box layer: USER32 on Windows, a stand-in of ours elsewhere.
#pragma once

#include "analyzer/native_string.h"

#ifdef _WIN32
#include "analyzer/module_handle.h"
#define PEBITS_WINAPI __stdcall
#else
#define PEBITS_WINAPI
#endif

namespace pebits {

// MessageBoxW's shape; the owner is an HWND.
using MessageBoxFunction = int(PEBITS_WINAPI*)(void* owner, const NativeChar* text, const NativeChar* caption,
                                               unsigned style);

#ifdef _WIN32
// Finds a function of KERNEL32 by name; null where this Windows lacks it. The tests put a
// lookup of their own in its place.
using Kernel32Lookup = void* (*)(const char* name);
void* findInKernel32(const char* name);

// Makes the system folder the only place this process loads DLLs from, where Windows has
// SetDefaultDllDirectories (8 and later; 7 with KB2533623). Looked up at run time, so that
// the exe also starts where it is missing; false there.
bool restrictDllSearch(Kernel32Lookup lookup = &findInKernel32);
#endif

// The USER32 library for a run: loaded once, released when this goes.
class User32 {
public:
#ifdef _WIN32
    // USER32 from the system folder and its MessageBoxW (null if either fails): through the
    // system-folder search where Windows has it, else by its full path.
    static User32 load(Kernel32Lookup lookup = &findInKernel32);
#else
    // The stand-in that prints each box on standard output.
    static User32 load();
#endif

    // A library whose MessageBoxW is `messageBox`; for tests that record the boxes.
    explicit User32(MessageBoxFunction messageBox) noexcept : messageBox_(messageBox) {}

    MessageBoxFunction messageBox() const noexcept { return messageBox_; }

private:
#ifdef _WIN32
    User32(ModuleHandle module, MessageBoxFunction messageBox) noexcept
        : module_(std::move(module)), messageBox_(messageBox) {}
    ModuleHandle module_;
#endif
    MessageBoxFunction messageBox_;
};

// A file name as it goes into a box's text. Windows shows it as it is; the stand-in escapes
// what could break its one-name-a-line output or act on a terminal (see terminal_text.h).
NativeString boxLine(const NativeString& name);

#ifndef _WIN32
// Whether the stand-in wrote every box in full. If it did not, writes one line on standard
// error, "pebits: cannot write the report: " and the first failure's reason, and returns false.
bool reportWritten();
#endif

}  // namespace pebits
