/*
 * Runs a scan kernel over a source one window at a time and folds the hits into a verdict. A
 * 64-bit hit is only remembered, because a 32-bit one in a later window outranks it; it counts
 * once the source ends.
 */
#include "analyzer/signature_scan.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "analyzer/scan_kernels.h"

namespace pebits {

SignatureHits scanSignatures(std::span<const std::uint8_t> bytes) noexcept { return chosenKernel().scan(bytes); }

ScanBuffer::ScanBuffer(std::size_t chunkSize)
    : storage_(static_cast<std::uint8_t*>(::operator new[](kLead + chunkSize, std::align_val_t{kLead}))),
      chunkSize_(chunkSize) {}

void ScanBuffer::AlignedDelete::operator()(std::uint8_t* p) const noexcept {
    ::operator delete[](p, std::align_val_t{kLead});
}

Verdict scanStreamWith(ByteSource& source, ScanBuffer& buffer, ScanKernel kernel) {
    const std::span<std::uint8_t> chunk = buffer.chunk();
    bool found64 = false;
    std::size_t carried = 0;  // bytes of the previous chunk kept just in front of `chunk`
    for (;;) {
        const std::optional<std::size_t> got = source.read(chunk);
        if (!got) return Verdict::other;
        if (*got == 0) return found64 ? Verdict::program64 : Verdict::other;
        const std::span<const std::uint8_t> window(chunk.data() - carried, carried + *got);
        const SignatureHits hits = kernel(window);
        if (hits.found32) return Verdict::program32;
        found64 = found64 || hits.found64;
        // Measured on the window, not on the read, so the carry builds up over short reads: reads
        // of 2 and 2 bytes carry 2, then 4. The tail moves before the next read overwrites the
        // chunk, by memmove because a read shorter than the carry makes the ranges overlap.
        carried = std::min(ScanBuffer::kCarry, window.size());
        std::memmove(chunk.data() - carried, window.data() + window.size() - carried, carried);
    }
}

Verdict scanStream(ByteSource& source, ScanBuffer& buffer) {
    return scanStreamWith(source, buffer, chosenKernel().scan);
}

}  // namespace pebits
