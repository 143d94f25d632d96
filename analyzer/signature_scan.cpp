#include "analyzer/signature_scan.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "analyzer/pe_format.h"

namespace pebits {

SignatureHits scanSignatures(std::span<const std::uint8_t> bytes) noexcept {
    SignatureHits hits;
    if (bytes.size() < pe::kSignatureSize) return hits;
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const last = p + bytes.size() - pe::kSignatureSize;  // last possible start
    while (p <= last) {
        // 'P' is rare in images; memchr skips to each candidate quickly.
        const void* hit = std::memchr(p, pe::kSignature[0], static_cast<std::size_t>(last - p) + 1);
        if (hit == nullptr) break;
        p = static_cast<const std::uint8_t*>(hit);
        if (std::memcmp(p, pe::kSignature.data(), pe::kSignature.size()) == 0) {
            if (p[4] == pe::kSignature32[4] && p[5] == pe::kSignature32[5]) {
                hits.found32 = true;
                return hits;
            }
            if (p[4] == pe::kSignature64[4] && p[5] == pe::kSignature64[5]) hits.found64 = true;
        }
        ++p;
    }
    return hits;
}

ScanBuffer::ScanBuffer(std::size_t chunkSize)
    : storage_(static_cast<std::uint8_t*>(::operator new[](kLead + chunkSize, std::align_val_t{kLead}))),
      chunkSize_(chunkSize) {}

void ScanBuffer::AlignedDelete::operator()(std::uint8_t* p) const noexcept {
    ::operator delete[](p, std::align_val_t{kLead});
}

Verdict scanStream(ByteSource& source, ScanBuffer& buffer) {
    const std::span<std::uint8_t> chunk = buffer.chunk();
    bool found64 = false;
    std::size_t carried = 0;  // bytes of the previous chunk kept just in front of `chunk`
    for (;;) {
        const std::optional<std::size_t> got = source.read(chunk);
        if (!got) return Verdict::other;
        if (*got == 0) return found64 ? Verdict::program64 : Verdict::other;
        const std::span<const std::uint8_t> window(chunk.data() - carried, carried + *got);
        const SignatureHits hits = scanSignatures(window);
        if (hits.found32) return Verdict::program32;
        found64 = found64 || hits.found64;
        carried = std::min(ScanBuffer::kCarry, window.size());
        std::memmove(chunk.data() - carried, window.data() + window.size() - carried, carried);
    }
}

}  // namespace pebits
