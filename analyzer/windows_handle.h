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

// The share mode of pebits' opens: everything, so that a DLL that another program has loaded or
// is writing can be read.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace pebits
