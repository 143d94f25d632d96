// read_loop_windows FILE...: the Windows floor for pebits.exe's time: reads each file to its end
// into pebits' buffer, opened as pebits opens it, and does nothing with the bytes: CreateFileW,
// ReadFile, CloseHandle and no other call per file.
#include <windows.h>

#include <cstdio>

#include "analyzer/signature_scan.h"
#include "analyzer/windows_handle.h"

int wmain(int argc, wchar_t** argv) {
    pebits::ScanBuffer buffer;
    const auto into = buffer.chunk();
    unsigned long long total = 0;
    for (int i = 1; i < argc; ++i) {
        const HANDLE file = ::CreateFileW(argv[i], GENERIC_READ, pebits::kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        DWORD got = 0;
        while (::ReadFile(file, into.data(), static_cast<DWORD>(into.size()), &got, nullptr) && got > 0) total += got;
        ::CloseHandle(file);
    }
    std::printf("%llu\n", total);
    return 0;
}
