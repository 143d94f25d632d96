// An owned HMODULE, released with FreeLibrary. Without <windows.h>, as app/user32.h holds one and
// reaches files that need none of <windows.h> (the entry, the analyzer, showMessages): close is
// defined in app/user32_windows.cpp.
#pragma once

#include "analyzer/unique_handle.h"

namespace pebits {

struct ModuleTraits {
    using Handle = void*;  // an HMODULE
    static Handle invalid() noexcept { return nullptr; }
    static void close(Handle module) noexcept;
};

using ModuleHandle = UniqueHandle<ModuleTraits>;

}  // namespace pebits
