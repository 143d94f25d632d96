// The chunked scanner against a naive search of the whole input, under any cutting of the
// input into reads, with short reads and a read that fails.
//
// Input: 2 bytes chunk size, 1 byte index of the read that fails (0xFF: none), 1 byte count
// of read sizes and that many sizes (each 1 + the byte), then the content. Every kernel that
// the processor runs scans the content too, from an address that the first byte chooses.
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analyzer/pe_format.h"
#include "analyzer/scan_kernels.h"
#include "analyzer/signature_scan.h"
#include "fuzz_check.h"
#include "support/memory_source.h"
#include "support/naive_scan.h"

using Bytes = std::span<const std::uint8_t>;
using pebits::testing::MemorySource;
using pebits::testing::naiveFind;
using pebits::testing::naiveVerdict;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const Bytes input(data, size);
    const std::size_t chunkSize = 1 + (input[0] | input[1] << 8) % 1024;
    const std::size_t failingRead = input[2] == 0xFF ? SIZE_MAX : input[2];
    const std::size_t sizeCount = std::min<std::size_t>(input[3], input.size() - 4);
    std::vector<std::size_t> readSizes;
    for (const std::uint8_t byte : input.subspan(4, sizeCount)) readSizes.push_back(1 + byte);
    const Bytes content = input.subspan(4 + sizeCount);

    // The whole content at once: the first 32-bit signature wins, found64 tells of one before it.
    const std::size_t first32 = naiveFind(content, pebits::pe::kSignature32);
    const bool found64 = naiveVerdict(content.first(first32)) == pebits::Verdict::program64;
    const pebits::SignatureHits hits = pebits::scanSignatures(content);
    PEBITS_FUZZ_CHECK(hits.found32 == (first32 < content.size()));
    PEBITS_FUZZ_CHECK(hits.found64 == found64);
    // A copy that starts input[0] % 64 bytes past a 64-byte boundary, for the kernels' aligned loads.
    std::vector<std::uint8_t> storage(content.size() + 128);
    const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
    std::uint8_t* const start = storage.data() + (64 - base % 64) % 64 + input[0] % 64;
    std::copy(content.begin(), content.end(), start);
    for (const pebits::NamedKernel& kernel : pebits::supportedKernels()) {
        const pebits::SignatureHits each = kernel.scan({start, content.size()});
        PEBITS_FUZZ_CHECK(each.found32 == hits.found32 && each.found64 == hits.found64);
    }

    // A buffer that last held most of a 32-bit signature at its end must not lend it to the next file.
    pebits::ScanBuffer buffer(chunkSize);
    const std::uint8_t previous[] = {'x', 0x50, 0x45, 0x00, 0x00, 0x4C};
    MemorySource previousFile(previous);
    PEBITS_FUZZ_CHECK(pebits::scanStream(previousFile, buffer) == pebits::Verdict::other);

    MemorySource source(content, std::move(readSizes), failingRead);
    const pebits::Verdict verdict = pebits::scanStream(source, buffer);
    PEBITS_FUZZ_CHECK(source.emptyReads == 0);
    if (source.failed()) {
        // It read on after every byte it had, so none of them held the 32-bit signature; and it
        // read no more after the failure.
        PEBITS_FUZZ_CHECK(verdict == pebits::Verdict::other);
        PEBITS_FUZZ_CHECK(naiveVerdict(source.served()) != pebits::Verdict::program32);
        PEBITS_FUZZ_CHECK(static_cast<std::size_t>(source.reads) == failingRead + 1);
    } else {
        PEBITS_FUZZ_CHECK(verdict == naiveVerdict(content));
        PEBITS_FUZZ_CHECK(verdict == naiveVerdict(source.served()));
    }
    return 0;
}
