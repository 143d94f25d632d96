// An owned kernel handle of Windows (a file, a pipe, a process, a thread), closed with CloseHandle.
#pragma once

#include <windows.h>

#include "analyzer/unique_handle.h"

namespace pebits {

struct WindowsHandleTraits {
    using Handle = HANDLE;
    static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
    // CreateFileW fails with INVALID_HANDLE_VALUE, most other calls with a null handle.
    static bool valid(Handle handle) noexcept { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void close(Handle handle) noexcept { ::CloseHandle(handle); }
};

using WindowsHandle = UniqueHandle<WindowsHandleTraits>;

}  // namespace pebits
