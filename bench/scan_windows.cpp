// scan_windows FILE: on Windows, each kernel that this processor runs beside the read loop, over
// FILE. The read loop reads FILE to its end through pebits' buffer as read_loop_windows does
// (CreateFileW, ReadFile, CloseHandle); each kernel scans the same bytes, held in memory, chunk
// by chunk as scanStreamWith hands them over. Best of five rounds each; one "NAME MB/s" line
// each, the read loop first. windows.yml's Arm64 job runs it, for the NEON kernel on real
// hardware.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "analyzer/scan_kernels.h"
#include "analyzer/signature_scan.h"
#include "analyzer/windows_handle.h"

namespace {

constexpr int kRounds = 5;

double megabytesPerSecond(unsigned long long bytes, std::chrono::steady_clock::duration took) {
    return static_cast<double>(bytes) / 1e6 / std::max(std::chrono::duration<double>(took).count(), 1e-9);
}

// Reads the file to its end into `into`, appending to `all` when given; the bytes read.
unsigned long long readAll(const wchar_t* path, std::span<std::uint8_t> into, std::vector<std::uint8_t>* all) {
    const HANDLE file = ::CreateFileW(path, GENERIC_READ, pebits::kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    unsigned long long total = 0;
    DWORD got = 0;
    while (::ReadFile(file, into.data(), static_cast<DWORD>(into.size()), &got, nullptr) && got > 0) {
        total += got;
        if (all != nullptr) all->insert(all->end(), into.begin(), into.begin() + got);
    }
    ::CloseHandle(file);
    return total;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_windows FILE\n");
        return 2;
    }
    pebits::ScanBuffer buffer;
    const auto chunk = buffer.chunk();
    std::vector<std::uint8_t> bytes;
    if (readAll(argv[1], chunk, &bytes) == 0) {
        std::fprintf(stderr, "scan_windows: nothing to read in the file\n");
        return 1;
    }
    auto best = std::chrono::steady_clock::duration::max();
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        readAll(argv[1], chunk, nullptr);
        best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    std::printf("read-loop %.0f MB/s\n", megabytesPerSecond(bytes.size(), best));
    for (const auto& kernel : pebits::supportedKernels()) {
        best = std::chrono::steady_clock::duration::max();
        bool any = false;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < bytes.size(); at += chunk.size()) {
                const auto hits = kernel.scan(std::span(bytes).subspan(at, std::min(chunk.size(), bytes.size() - at)));
                any = any || hits.found32 || hits.found64;
            }
            best = std::min(best, std::chrono::steady_clock::now() - start);
        }
        std::printf("%s %.0f MB/s%s\n", kernel.name, megabytesPerSecond(bytes.size(), best),
                    any ? " (signatures found)" : "");
    }
    return 0;
}
