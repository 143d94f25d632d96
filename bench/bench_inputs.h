// The inputs of the in-memory benchmarks, shared by scan_bench and scan_once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pebits::bench {

using Bytes = std::vector<std::uint8_t>;

// The *.dll and *.exe files of Wine's x64 folder (wine_x64_dlls in cmake/wine-paths.sh), sorted;
// empty when there are none.
std::vector<std::string> wineFiles();

enum class Input {
    random,      // uniform random bytes
    pe,          // Wine's x64 DLLs and EXEs end to end, repeated as needed
    nearMisses,  // "PE\0\0" followed by wrong machine values, back to back
    runsOfP,     // 'P' and nothing else
};

struct InputKind {
    const char* name;
    Input input;
};

inline constexpr InputKind kInputs[] = {
    {"random", Input::random},
    {"pe", Input::pe},
    {"near-misses", Input::nearMisses},
    {"runs-of-P", Input::runsOfP},
};

// `size` bytes of `input`, or nothing when they cannot be had (no Wine files). Holds no 32-bit
// signature, so that every search reads to the end, and no byte kAbsentByte (for memchr).
Bytes makeInput(Input input, std::size_t size);

inline constexpr std::uint8_t kAbsentByte = 0xA7;

}  // namespace pebits::bench
