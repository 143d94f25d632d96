#include "analyzer/signature_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "analyzer/pe_format.h"
#include "analyzer/scan_kernels.h"
#include "support/memory_source.h"
#include "support/naive_scan.h"
#include "support/test_files.h"

namespace pebits {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::kSig32;
using testing::kSig64;
using testing::MemorySource;
using testing::naiveVerdict;
using testing::operator+;

Verdict scanInChunks(const Bytes& bytes, std::size_t chunkSize, std::size_t maxRead = SIZE_MAX) {
    ScanBuffer buffer(chunkSize);
    MemorySource source(bytes, maxRead);
    return scanStream(source, buffer);
}

Verdict verdictOf(SignatureHits hits) {
    return hits.found32 ? Verdict::program32 : hits.found64 ? Verdict::program64 : Verdict::other;
}

struct Case {
    const char* name;
    Bytes bytes;
    Verdict expected;
};

const Bytes kP = bytesOf("P");
const Bytes kPE = bytesOf("PE");

const std::vector<Case> kCases = {
    {"empty", {}, Verdict::other},
    {"32 alone", kSig32, Verdict::program32},
    {"64 alone", kSig64, Verdict::program64},
    {"32 then 64", kSig32 + kSig64, Verdict::program32},
    {"64 then 32", kSig64 + kSig32, Verdict::program32},
    {"32 after a P", kP + kSig32, Verdict::program32},
    {"64 after PE", kPE + kSig64, Verdict::program64},
    {"32 after PE\\0\\0", bytesOf(std::string("PE\0\0", 4)) + kSig32, Verdict::program32},
    {"64 inside PPPP", bytesOf("PPPP") + kSig64 + bytesOf("PPPP"), Verdict::program64},
    {"32 cut off at the end", Bytes(kSig32.begin(), kSig32.end() - 1), Verdict::other},
    {"64 cut off at the end", Bytes(kSig64.begin(), kSig64.end() - 1), Verdict::other},
    {"machine bytes swapped", bytesOf(std::string("PE\0\0\x01\x4C", 6)), Verdict::other},
    {"other machine (ARM64)", bytesOf(std::string("PE\0\0\x64\xAA", 6)), Verdict::other},
    {"one zero missing", bytesOf(std::string("PE\0\x4C\x01", 5)), Verdict::other},
    {"lower case pe", bytesOf(std::string("pe\0\0\x4C\x01", 6)), Verdict::other},
    {"machine value without signature", bytesOf("\x4C\x01\x64\x86"), Verdict::other},
    {"near misses then 64", bytesOf(std::string("PE\0\0\x4C\x02PE\0\0\x65\x86", 12)) + kSig64, Verdict::program64},
    {"32 split by a near miss", bytesOf(std::string("PE\0\0\x4CPE\0\0\x01", 10)), Verdict::other},
    {"images", testing::imageBytes(pe::kMachineI386), Verdict::program32},
    {"64-bit image carrying a 32-bit one",
     testing::imageBytes(pe::kMachineAmd64, 300) + testing::imageBytes(pe::kMachineI386, 300), Verdict::program32},
};

TEST(SignatureScan, CasesMatchTheTableAndTheNaiveReference) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Guards the oracle: the naive reference that the other tests trust must agree with the table.
        EXPECT_EQ(naiveVerdict(c.bytes), c.expected);
        EXPECT_EQ(verdictOf(scanSignatures(c.bytes)), c.expected);
        EXPECT_EQ(scanInChunks(c.bytes, ScanBuffer::kDefaultChunkSize), c.expected);
    }
}

// Every case at every offset in a filler, scanned whole and across many chunk sizes and short
// reads, so that each signature meets chunk boundaries at every position.
TEST(SignatureScan, EveryOffsetAndChunkSizeGivesTheNaiveAnswer) {
    const std::vector<Bytes> fillers = {Bytes(1, 'x'), Bytes(1, 0), bytesOf("P"), bytesOf(std::string("PE\0", 3))};
    const std::size_t chunkSizes[] = {1, 2, 3, 5, 6, 7, 8, 11, 31, 64};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const Bytes& filler : fillers) {
            for (std::size_t offset = 0; offset < 70; ++offset) {
                Bytes input;
                while (input.size() < offset) input.push_back(filler[input.size() % filler.size()]);
                input = input + c.bytes + Bytes(offset % 7, filler[0]);
                const Verdict expected = naiveVerdict(input);
                SCOPED_TRACE(offset);
                ASSERT_EQ(verdictOf(scanSignatures(input)), expected);
                for (std::size_t chunk : chunkSizes) {
                    ASSERT_EQ(scanInChunks(input, chunk), expected) << "chunk " << chunk;
                    ASSERT_EQ(scanInChunks(input, 64, chunk), expected) << "reads of " << chunk;
                }
            }
        }
    }
}

TEST(SignatureScan, RandomInputsWithPlantedSignaturesGiveTheNaiveAnswer) {
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        // Bytes from a small alphabet make near misses and partial signatures common.
        const std::uint8_t alphabet[] = {'P', 'E', 0, 0x4C, 0x01, 0x64, 0x86, 'x'};
        Bytes input(random() % 300);
        for (auto& b : input) b = alphabet[random() % std::size(alphabet)];
        if (round % 3 == 0 && !input.empty()) {
            const Bytes& sig = round % 2 ? kSig32 : kSig64;
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(random() % input.size()), sig.begin(), sig.end());
        }
        const Verdict expected = naiveVerdict(input);
        ASSERT_EQ(verdictOf(scanSignatures(input)), expected) << "round " << round;
        ASSERT_EQ(scanInChunks(input, 1 + random() % 40, 1 + random() % 50), expected) << "round " << round;
    }
}

// A copy of `bytes` that starts `misalignment` bytes past a 64-byte boundary, so that the
// kernels' scalar heads and aligned loads meet every start address. Valid until the next call.
std::span<const std::uint8_t> misaligned(const Bytes& bytes, std::size_t misalignment) {
    static std::vector<std::uint8_t> storage;
    storage.resize(bytes.size() + 128);
    const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
    std::uint8_t* const start = storage.data() + (64 - base % 64) % 64 + misalignment;
    std::copy(bytes.begin(), bytes.end(), start);
    return {start, bytes.size()};
}

// Each kernel that this processor runs, on the cases placed at every offset and cut to every
// length around the vector widths and blocks (16, 32, 64, 128 bytes), from every address
// modulo 64 and in chunks: a kernel's scalar head, blocks and scalar rest must meet without
// a gap.
TEST(SignatureScanKernels, EveryKernelGivesTheNaiveAnswerAtEveryOffsetAndLength) {
    const auto kernels = supportedKernels();
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(&chosenKernel(), &kernels.back());
    const std::vector<Bytes> fillers = {bytesOf("x"), bytesOf("P"), bytesOf("PE"), bytesOf(std::string("PE\0\0", 4))};
    const std::size_t chunkSizes[] = {1, 2, 5, 6, 7, 16, 31, 33, 64, 127, 129, 300};
    for (const NamedKernel& kernel : kernels) {
        SCOPED_TRACE(kernel.name);
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            for (const Bytes& filler : fillers) {
                for (std::size_t offset = 0; offset <= 300; ++offset) {
                    Bytes input;
                    while (input.size() < offset) input.push_back(filler[input.size() % filler.size()]);
                    input = input + c.bytes;
                    // Trailing filler moves the signature across the kernels' ends as well.
                    input.resize(input.size() + (offset * 7) % 45, filler[0]);
                    const Verdict expected = naiveVerdict(input);
                    SCOPED_TRACE(offset);
                    ASSERT_EQ(verdictOf(kernel.scan(input)), expected);
                    for (std::size_t misalignment = 1; misalignment < 64; ++misalignment)
                        ASSERT_EQ(verdictOf(kernel.scan(misaligned(input, misalignment))), expected)
                            << "at " << misalignment;
                    for (std::size_t chunk : chunkSizes) {
                        ScanBuffer buffer(chunk);
                        MemorySource source(input, SIZE_MAX);
                        ASSERT_EQ(scanStreamWith(source, buffer, kernel.scan), expected) << "chunk " << chunk;
                    }
                }
            }
        }
    }
}

// Candidates everywhere: every start in a long stretch passes the kernels' filter, or holds
// "PE\0\0" with a wrong machine value, and the one true signature stands at every place.
TEST(SignatureScanKernels, EveryKernelFindsTheSignatureAmongManyCandidates) {
    const Bytes nearMiss32 = bytesOf(std::string("PE\0\0\x4C\x02", 6));
    const Bytes nearMiss64 = bytesOf(std::string("PE\0\0\x65\x86", 6));
    const std::vector<Bytes> backgrounds = {
        Bytes(400, 'P'),
        [] {
            Bytes b;
            while (b.size() < 400) b = b + bytesOf("PE");
            return b;
        }(),
        [&] {
            Bytes b;
            while (b.size() < 400) b = b + nearMiss32 + nearMiss64;
            return b;
        }(),
    };
    for (const NamedKernel& kernel : supportedKernels()) {
        SCOPED_TRACE(kernel.name);
        for (const Bytes& background : backgrounds) {
            EXPECT_EQ(verdictOf(kernel.scan(background)), Verdict::other);
            for (std::size_t at = 0; at <= background.size(); ++at) {
                for (const Bytes* sig : {&kSig32, &kSig64}) {
                    Bytes input = background;
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), sig->begin(), sig->end());
                    const Verdict expected = naiveVerdict(input);
                    ASSERT_EQ(verdictOf(kernel.scan(input)), expected) << "at " << at;
                }
            }
        }
    }
}

TEST(SignatureScanKernels, EveryKernelAgreesOnRandomBytesWithPlantedSignatures) {
    std::mt19937 random(54321);
    const std::uint8_t alphabet[] = {'P', 'E', 0, 0x4C, 0x01, 0x64, 0x86, 'x'};
    for (int round = 0; round < 3000; ++round) {
        Bytes input(random() % 1200);
        for (auto& b : input) b = alphabet[random() % std::size(alphabet)];
        for (int planted = random() % 3; planted > 0 && !input.empty(); --planted) {
            const Bytes& sig = random() % 2 ? kSig32 : kSig64;
            input.insert(input.begin() + static_cast<std::ptrdiff_t>(random() % input.size()), sig.begin(), sig.end());
        }
        const Verdict expected = naiveVerdict(input);
        for (const NamedKernel& kernel : supportedKernels()) {
            ASSERT_EQ(verdictOf(kernel.scan(input)), expected) << kernel.name << ", round " << round;
        }
    }
}

// The kernels read only the bytes they are given: a span that ends one byte short of a
// signature, inside a larger buffer, finds nothing, and neither does one that starts a byte
// into it. A filler of "PE" lets every block through the kernels' first filter.
TEST(SignatureScanKernels, EveryKernelStaysInsideItsSpan) {
    for (const NamedKernel& kernel : supportedKernels()) {
        SCOPED_TRACE(kernel.name);
        for (const Bytes& filler : {bytesOf("x"), bytesOf("PE")}) {
            for (std::size_t length = 0; length <= 300; ++length) {
                Bytes input;
                while (input.size() < length) input.push_back(filler[input.size() % filler.size()]);
                input = input + kSig32 + Bytes(64, 'x');
                for (std::size_t misalignment = 0; misalignment < 64; ++misalignment) {
                    const std::span<const std::uint8_t> all = misaligned(input, misalignment);
                    SCOPED_TRACE(misalignment);
                    ASSERT_EQ(verdictOf(kernel.scan(all.first(length + 5))), Verdict::other) << length;
                    ASSERT_EQ(verdictOf(kernel.scan(all.first(length + 6))), Verdict::program32) << length;
                    ASSERT_EQ(verdictOf(kernel.scan(all.subspan(length + 1))), Verdict::other) << length;
                }
            }
        }
    }
}

// Whether this build holds the kernel of that name, told by the compiler's target alone: the
// x86 kernels in x86 code (AVX-512 in 64-bit code only), NEON in AArch64 code.
bool builtHere(const std::string& kernel) {
#if defined(__x86_64__) || defined(__i386__)
    if (kernel == "sse2" || kernel == "avx2") return true;
    if (kernel == "avx512bw") return sizeof(void*) == 8;
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
    if (kernel == "neon") return true;
#endif
    return kernel == "scalar";
}

// The choice from a processor's features given as a value, so that any processor can be shown:
// none at all, each level, and the sets in which a feature is missing below one that is there,
// as Knights Landing has AVX-512F without BW and as a virtual machine may hide any of them.
// Each kernel needs what the one before it needs. A kernel that this build lacks is expected
// nowhere: on AArch64 every x86 set gets the scalar kernel, and elsewhere ASIMD does.
TEST(SignatureScanKernels, TheChoiceFollowsTheProcessorsFeatures) {
    struct Row {
        const char* name;
        CpuFeatures features;
        std::vector<std::string> kernels;  // all the processor runs, slowest first; the last is chosen
    };
    const Row rows[] = {
        {"none at all", {}, {"scalar"}},
        {"SSE2", {.sse2 = true}, {"scalar", "sse2"}},
        {"AVX2", {.sse2 = true, .avx2 = true}, {"scalar", "sse2", "avx2"}},
        {"AVX-512F and BW",
         {.sse2 = true, .avx2 = true, .avx512f = true, .avx512bw = true},
         {"scalar", "sse2", "avx2", "avx512bw"}},
        {"AVX-512F without BW", {.sse2 = true, .avx2 = true, .avx512f = true}, {"scalar", "sse2", "avx2"}},
        {"AVX-512BW without F", {.sse2 = true, .avx2 = true, .avx512bw = true}, {"scalar", "sse2", "avx2"}},
        {"AVX-512 without AVX2", {.sse2 = true, .avx512f = true, .avx512bw = true}, {"scalar", "sse2"}},
        {"AVX2 without SSE2", {.avx2 = true}, {"scalar"}},
        {"ASIMD", {.asimd = true}, {"scalar", "neon"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> expected;
        std::copy_if(row.kernels.begin(), row.kernels.end(), std::back_inserter(expected), builtHere);
        std::vector<std::string> names;
        for (const NamedKernel& kernel : kernelsFor(row.features)) names.emplace_back(kernel.name);
        EXPECT_EQ(names, expected) << row.name << ": chooses " << names.back() << ", not " << expected.back();
    }
}

// The vector kernels that the processor and its operating system run, told from outside the
// code under test: by Linux's /proc/cpuinfo, whose flags (x86) or features (AArch64; qemu-user
// writes its own) the kernel leaves out for register state it does not save, and under Wine by
// PEBITS_EXPECT_KERNELS (cmake/wine.sh sets it from the host's or qemu's processor). Each flag
// names its kernel: asimd NEON's, the others their own. None where nothing tells them: on
// Windows without PEBITS_EXPECT_KERNELS.
std::optional<std::vector<std::string>> expectedKernels() {
    struct Known {
        const char* flag;
        const char* kernel;
    };
    constexpr Known kKnown[] = {{"sse2", "sse2"}, {"avx2", "avx2"}, {"avx512bw", "avx512bw"}, {"asimd", "neon"}};
    std::string words;
    const char* fromWine = std::getenv("PEBITS_EXPECT_KERNELS");
    if (fromWine != nullptr) words = fromWine;
#ifdef _WIN32
    if (fromWine == nullptr) return std::nullopt;
#else
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) == 0 || line.rfind("Features", 0) == 0) {
            words += " " + line.substr(line.find(':') + 1);
            break;
        }
    }
#endif
    std::vector<std::string> expected;
    std::istringstream stream(words);
    for (std::string word; stream >> word;) {
        for (const Known& known : kKnown) {
            if (word == known.flag && builtHere(known.kernel) &&
                std::find(expected.begin(), expected.end(), known.kernel) == expected.end())
                expected.emplace_back(known.kernel);
        }
    }
    return expected;
}

// Names the kernels that ran in the test's output, and fails where a kernel that the
// processor runs is missing among them, so that none can drop out of the tests unseen, and
// where one is listed that the processor cannot run, which pebits would choose and crash on.
TEST(SignatureScanKernels, TheProcessorsKernelsAreAllThere) {
    std::vector<std::string> names;
    for (const NamedKernel& kernel : supportedKernels()) names.emplace_back(kernel.name);
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
    std::cout << "[ KERNELS  ] " << list << " (" << 8 * sizeof(void*) << "-bit code)\n";
    ::testing::Test::RecordProperty("kernels", list);
    EXPECT_EQ(names.front(), "scalar");
    const auto expected = expectedKernels();
    if (!expected) {
        std::cout << "[ KERNELS  ] not checked: no PEBITS_EXPECT_KERNELS tells this processor's\n";
        return;
    }
    for (const std::string& word : *expected) {
        EXPECT_TRUE(std::find(names.begin(), names.end(), word) != names.end())
            << word << " is expected here but not among the kernels: " << list;
    }
    for (auto name = names.begin() + 1; name != names.end(); ++name) {
        EXPECT_TRUE(std::find(expected->begin(), expected->end(), *name) != expected->end())
            << *name << " is among the kernels, but this processor lacks its instructions: " << list;
    }
}

TEST(SignatureScan, StopsReadingAtTheFirst32BitSignature) {
    const Bytes input = kSig32 + Bytes(1000, 'x');
    ScanBuffer buffer(16);
    MemorySource source(input, SIZE_MAX);
    EXPECT_EQ(scanStream(source, buffer), Verdict::program32);
    EXPECT_EQ(source.reads, 1);
}

// A read that fails ends the scan: what was read before it decides only where it holds the
// 32-bit signature, as any later byte could still have been one.
TEST(SignatureScan, AFailedReadGivesOtherUnlessThe32BitSignatureCameFirst) {
    const Bytes padding(40, 'x');
    struct {
        const char* name;
        Bytes bytes;
        std::size_t failAt;
        Verdict expected;
    } const rows[] = {
        {"fails at the first byte", kSig32, 0, Verdict::other},
        {"fails at the first byte of an image", testing::imageBytes(pe::kMachineI386), 0, Verdict::other},
        {"fails in the middle, before the signature", padding + kSig32, 20, Verdict::other},
        {"fails before a 32-bit signature", Bytes(100, 'x') + kSig32, 50, Verdict::other},
        {"fails inside the signature", padding + kSig32, 45, Verdict::other},
        // A 32-bit signature could have followed: the 64-bit one alone does not decide.
        {"fails after a 64-bit signature", padding + kSig64 + padding, 60, Verdict::other},
        {"fails in the middle, after a 64-bit signature", kSig64 + padding + kSig32, 30, Verdict::other},
        {"fails after the 32-bit signature", padding + kSig32 + padding, 50, Verdict::program32},
        {"fails long after a 32-bit signature", Bytes(10, 'x') + kSig32 + Bytes(100, 'x'), 90, Verdict::program32},
        {"never fails", kSig64 + padding, SIZE_MAX, Verdict::program64},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Whole reads, and reads shorter than a chunk, so that each chunk takes several.
        for (const std::size_t maxRead : {std::size_t{SIZE_MAX}, std::size_t{7}}) {
            ScanBuffer buffer(16);
            MemorySource source(row.bytes, maxRead, row.failAt);
            EXPECT_EQ(scanStream(source, buffer), row.expected) << "reads of at most " << maxRead;
        }
    }
}

TEST(SignatureScan, OneBufferServesFileAfterFile) {
    ScanBuffer buffer(8);
    const Bytes first = Bytes(5, 'x') + bytesOf("PE");  // leaves "xxxPE" behind in the carry
    const Bytes second = bytesOf(std::string("\0\0\x4C\x01", 4));
    MemorySource a(first, SIZE_MAX), b(second, SIZE_MAX);
    EXPECT_EQ(scanStream(a, buffer), Verdict::other);
    EXPECT_EQ(scanStream(b, buffer), Verdict::other);
}

}  // namespace
}  // namespace pebits
