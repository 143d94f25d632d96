#include <windows.h>

#include <string>

#include "analyzer/win32_text.h"
#include "app/user32.h"

namespace pebits {
namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

SetDefaultDllDirectoriesFunction findSetDefaultDllDirectories(Kernel32Lookup lookup) {
    return reinterpret_cast<SetDefaultDllDirectoriesFunction>(lookup("SetDefaultDllDirectories"));
}

// The full path of `name` in the system folder; empty if the folder cannot be had.
std::wstring inSystemFolder(const wchar_t* name) {
    const std::optional<std::wstring> folder =
        grownText([](wchar_t* into, DWORD size) { return ::GetSystemDirectoryW(into, size); });
    return folder ? *folder + L"\\" + name : std::wstring();
}

}  // namespace

void ModuleTraits::close(Handle module) noexcept { ::FreeLibrary(static_cast<HMODULE>(module)); }

void* findInKernel32(const char* name) {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    return kernel32 != nullptr ? reinterpret_cast<void*>(::GetProcAddress(kernel32, name)) : nullptr;
}

bool restrictDllSearch(Kernel32Lookup lookup) {
    const SetDefaultDllDirectoriesFunction setDefault = findSetDefaultDllDirectories(lookup);
    return setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

User32 User32::load(Kernel32Lookup lookup) {
    // From the system folder only: pebits is often run from a Downloads folder, next to
    // unchecked DLLs. Where the search flags are missing (LoadLibraryExW would refuse them),
    // a full path is just as safe.
    ModuleHandle module;
    if (findSetDefaultDllDirectories(lookup) != nullptr) {
        module = ModuleHandle(::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    } else if (const std::wstring path = inSystemFolder(L"user32.dll"); !path.empty()) {
        module = ModuleHandle(::LoadLibraryW(path.c_str()));
    }
    MessageBoxFunction messageBox = nullptr;
    if (module) {
        messageBox = reinterpret_cast<MessageBoxFunction>(
            reinterpret_cast<void (*)()>(::GetProcAddress(static_cast<HMODULE>(module.get()), "MessageBoxW")));
    }
    return User32(std::move(module), messageBox);
}

NativeString boxLine(const NativeString& name) { return name; }

}  // namespace pebits
