// read_loop_windows FILE...: the Windows floor for pebits.exe's time: reads each file to its end
// in 256 KiB pieces, opened as pebits opens it, and does nothing with the bytes: CreateFileW,
// ReadFile, CloseHandle and no other call per file.
#include <windows.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    constexpr DWORD kChunk = 256 * 1024;
    std::vector<unsigned char> buffer(kChunk);
    unsigned long long total = 0;
    for (int i = 1; i < argc; ++i) {
        const HANDLE file = ::CreateFileW(argv[i], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        DWORD got = 0;
        while (::ReadFile(file, buffer.data(), kChunk, &got, nullptr) && got > 0) total += got;
        ::CloseHandle(file);
    }
    std::printf("%llu\n", total);
    return 0;
}
