// byte_stats FILE...: how often each byte occurs in the files, and how many positions each
// candidate prefilter of the signature scan lets through. Chooses the bytes the kernels compare.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// A test of one position. `passes` may read p[0] to p[5], so the caller must have six bytes there.
struct Filter {
    const char* name;
    bool (*passes)(const std::uint8_t* p);
};

// The two machine bytes are tested apart, so a filter using both also lets through the mixed pairs
// 4C 86 and 64 01.
bool machineLow(std::uint8_t b) { return b == 0x4C || b == 0x64; }
bool machineHigh(std::uint8_t b) { return b == 0x01 || b == 0x86; }

// The filter with two words also accepts the second byte of a signature: 50 45 00 passes at the 50
// and again at the 45.
const Filter kFilters[] = {
    {"P@0", [](const std::uint8_t* p) { return p[0] == 'P'; }},
    {"P@0 E@1", [](const std::uint8_t* p) { return p[0] == 'P' && p[1] == 'E'; }},
    {"P@0 {4C,64}@4", [](const std::uint8_t* p) { return p[0] == 'P' && machineLow(p[4]); }},
    {"P@0 {01,86}@5", [](const std::uint8_t* p) { return p[0] == 'P' && machineHigh(p[5]); }},
    {"E@1 {01,86}@5", [](const std::uint8_t* p) { return p[1] == 'E' && machineHigh(p[5]); }},
    {"E@1 {4C,64}@4", [](const std::uint8_t* p) { return p[1] == 'E' && machineLow(p[4]); }},
    {"{4C,64}@4 {01,86}@5", [](const std::uint8_t* p) { return machineLow(p[4]) && machineHigh(p[5]); }},
    {"P@0 E@1 {01,86}@5", [](const std::uint8_t* p) { return p[0] == 'P' && p[1] == 'E' && machineHigh(p[5]); }},
    {"word PE or E\\0",
     [](const std::uint8_t* p) { return (p[0] == 'P' && p[1] == 'E') || (p[0] == 'E' && p[1] == 0); }},
    {"PE\\0\\0", [](const std::uint8_t* p) { return p[0] == 'P' && p[1] == 'E' && p[2] == 0 && p[3] == 0; }},
};

}  // namespace

int main(int argc, char** argv) {
    std::array<std::uint64_t, 256> counts{};
    // Runs parallel to kFilters: passed[f] belongs to kFilters[f].
    std::array<std::uint64_t, std::size(kFilters)> passed{};
    std::uint64_t positions = 0, total = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        for (std::uint8_t b : bytes) ++counts[b];
        total += bytes.size();
        // Only positions with six bytes left in the same file count: a file of 6 bytes has one, a
        // file of 5 none. Adding to `at` avoids the unsigned wrap that size() - 6 would give on a
        // short file.
        for (std::size_t at = 0; at + 6 <= bytes.size(); ++at, ++positions)
            for (std::size_t f = 0; f < std::size(kFilters); ++f) passed[f] += kFilters[f].passes(&bytes[at]);
    }
    std::printf("%llu bytes in %d files\n", static_cast<unsigned long long>(total), argc - 1);
    for (int b : {0x00, 0x50, 0x45, 0x4C, 0x01, 0x64, 0x86, 0xFF, 0x48})
        std::printf("byte %02X: %.3f %% (one in %.0f)\n", b, 100.0 * counts[b] / total, double(total) / counts[b]);
    // The rate is per position tried, not per byte read: 8 passes in 1000 positions print as one
    // in 125, and a larger number means a stricter filter. A filter that let nothing through
    // prints 0 instead of dividing by zero.
    for (std::size_t f = 0; f < std::size(kFilters); ++f)
        std::printf("%-22s passes %10llu positions, one in %.0f\n", kFilters[f].name,
                    static_cast<unsigned long long>(passed[f]), passed[f] ? double(positions) / passed[f] : 0.0);
}
