// A DLL for the DLL search tests to plant where a search must not reach, as a file dropped next
// to pebits.exe would lie there: it loads on any Windows, does nothing, and tells that it was
// loaded by a file beside itself, its own file's name and ".loaded".
#include <windows.h>

extern "C" __declspec(dllexport) int pebitsPlanted() { return 1; }

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH + 8] = {};
    const DWORD size = ::GetModuleFileNameW(self, path, MAX_PATH);
    if (size == 0 || size >= MAX_PATH) return TRUE;
    ::lstrcatW(path, L".loaded");
    const HANDLE marker = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) ::CloseHandle(marker);
    return TRUE;
}
