#include <windows.h>

#include "app/user32.h"

namespace pebits {

void ModuleTraits::close(Handle module) noexcept { ::FreeLibrary(static_cast<HMODULE>(module)); }

User32 User32::load() {
    // From System32 only: pebits is often run from a Downloads folder, next to unchecked DLLs.
    ModuleHandle module(::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    MessageBoxFunction messageBox = nullptr;
    if (module) {
        messageBox = reinterpret_cast<MessageBoxFunction>(
            reinterpret_cast<void (*)()>(::GetProcAddress(static_cast<HMODULE>(module.get()), "MessageBoxW")));
    }
    return User32(std::move(module), messageBox);
}

NativeString boxLine(const NativeString& name) { return name; }

}  // namespace pebits
