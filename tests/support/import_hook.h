// A function that this program imports, replaced in its import address table while a hook
// lives. pebits' own code is linked into the test programs, and its calls of the system's API
// go through that table: a test sees what pebits hands the system, and pebits.exe carries no
// seam for it.
#pragma once

#include <windows.h>

#include <cstring>

namespace pebits::testing {

class ImportHook {
public:
    // `function` of `dll` (as the import table names them, the DLL's name in any case) calls
    // `replacement` until this goes; `original()` is what it called before. Nothing is
    // replaced, and the hook is false, where this program does not import that function.
    ImportHook(const char* dll, const char* function, const void* replacement) noexcept {
        const auto base = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
        const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (imports.VirtualAddress == 0) return;
        for (auto entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             entry->Name != 0; ++entry) {
            if (::lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
            auto names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
            auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<BYTE*>(base) + entry->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                const auto byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
                void** slot = reinterpret_cast<void**>(&slots->u1.Function);
                original_ = *slot;
                if (write(slot, replacement)) slot_ = slot;
                return;
            }
        }
    }
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;
    ~ImportHook() {
        if (slot_ != nullptr) write(slot_, original_);
    }

    explicit operator bool() const noexcept { return slot_ != nullptr; }
    void* original() const noexcept { return original_; }

private:
    // The table may lie in a read-only section.
    static bool write(void** slot, const void* function) noexcept {
        DWORD protection = 0;
        if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
        *slot = const_cast<void*>(function);
        ::VirtualProtect(slot, sizeof *slot, protection, &protection);
        return true;
    }

    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace pebits::testing
