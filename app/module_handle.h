// An owned HMODULE, released with FreeLibrary.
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
