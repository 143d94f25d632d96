/*
 * Builds the benchmark inputs in memory: each kind is first filled to the size asked for, then all
 * pass through the same clean-up, which takes out the absent byte and breaks every 32-bit
 * signature. Only the kind made from files can come back empty.
 */
#include "bench/bench_inputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "analyzer/pe_format.h"

namespace pebits::bench {

std::vector<std::string> wineFiles() {
    std::vector<std::string> files;
    std::error_code error;
    // With an error code, a folder that cannot be opened gives the end iterator instead of
    // throwing, so the list is simply empty. Sorting then fixes the order, which directory
    // iteration leaves open.
    for (const auto& entry : std::filesystem::directory_iterator(PEBITS_WINE_X64_DLLS, error)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".dll" || ext == ".exe")) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

Bytes wineBytes(std::size_t size) {
    const std::vector<std::string> files = wineFiles();
    Bytes bytes;
    bytes.reserve(size);
    while (!files.empty() && bytes.size() < size) {
        for (const std::string& file : files) {
            std::ifstream in(file, std::ios::binary);
            bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
            if (bytes.size() >= size) break;
        }
    }
    // Whole files are appended, so the last one may overshoot and is cut here. An empty result
    // must stay empty: resize would turn it into zeros and hide that there were no files.
    if (!bytes.empty()) bytes.resize(size);
    return bytes;
}

}  // namespace

Bytes makeInput(Input input, std::size_t size) {
    Bytes bytes;
    switch (input) {
        case Input::random: {
            // The fixed seed gives the same bytes on every run. Each word yields eight bytes,
            // lowest first; for size 10 the second word yields only two.
            std::mt19937_64 random(42);
            bytes.resize(size);
            for (std::size_t i = 0; i < size; i += 8) {
                const std::uint64_t word = random();
                for (std::size_t k = 0; k < 8 && i + k < size; ++k)
                    bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
            }
            break;
        }
        case Input::pe:
            bytes = wineBytes(size);
            if (bytes.empty()) return bytes;
            break;
        case Input::nearMisses: {
            // Each passes any filter on the first four bytes and fails only on the machine value.
            const std::uint8_t pattern[] = {'P', 'E', 0, 0, 0x4C, 0x02, 'P', 'E', 0, 0, 0x65, 0x86,
                                            'P', 'E', 0, 0, 0x64, 0x87, 'P', 'E', 0, 0, 0x4D, 0x01};
            bytes.resize(size);
            for (std::size_t i = 0; i < size; ++i) bytes[i] = pattern[i % sizeof pattern];
            break;
        }
        case Input::runsOfP: bytes.assign(size, 'P'); break;
    }
    // What the benchmarks rely on: memchr of kAbsentByte reads to the end, and so does the scan.
    std::replace(bytes.begin(), bytes.end(), kAbsentByte, std::uint8_t{kAbsentByte + 1});
    // Changing the last byte breaks the match, so searching again from the same place moves on: 4C
    // 01 at the end becomes 4C 02. The byte written is not kAbsentByte, so the replacement above
    // still holds.
    const auto& sig = pe::kSignature32;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), sig.begin(), sig.end())) != bytes.end();)
        at[5] = 0x02;
    return bytes;
}

}  // namespace pebits::bench
