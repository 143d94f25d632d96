// The signature search: a pure function on bytes, and the chunked reading around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "analyzer/pe_format.h"

namespace pebits {

struct SignatureHits {
    bool found32 = false;
    bool found64 = false;
};

// Looks for both signatures in one pass over `bytes`. Returns as soon as the 32-bit one is
// found; found64 then tells only whether a 64-bit one stood before it.
SignatureHits scanSignatures(std::span<const std::uint8_t> bytes) noexcept;

// A function with scanSignatures' contract: the kernels of scan_kernels.h.
using ScanKernel = SignatureHits (*)(std::span<const std::uint8_t> bytes) noexcept;

enum class Verdict { program32, program64, other };

// Where scanStream gets its bytes: a file, or memory in the tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills a prefix of `into` and returns its length: 0 at the end of the input,
    // nullopt when reading failed.
    virtual std::optional<std::size_t> read(std::span<std::uint8_t> into) = 0;
};

// One fixed chunk, 64-byte aligned, with room just in front of it for the bytes carried over
// from the previous chunk. Reused from file to file.
class ScanBuffer {
public:
    static constexpr std::size_t kDefaultChunkSize = 256 * 1024;
    // A signature cut by a chunk's end starts in its last kSignatureSize - 1 bytes: they are
    // carried in front of the next chunk.
    static constexpr std::size_t kCarry = pe::kSignatureSize - 1;

    explicit ScanBuffer(std::size_t chunkSize = kDefaultChunkSize);

    std::span<std::uint8_t> chunk() noexcept { return {storage_.get() + kLead, chunkSize_}; }

private:
    static constexpr std::size_t kLead = 64;
    struct AlignedDelete {
        void operator()(std::uint8_t* p) const noexcept;
    };
    std::unique_ptr<std::uint8_t[], AlignedDelete> storage_;
    std::size_t chunkSize_;
};

// Reads `source` chunk by chunk and scans it, stopping at the first 32-bit signature: the
// answer is that of scanning the whole input at once. A read that fails before that gives other.
Verdict scanStream(ByteSource& source, ScanBuffer& buffer);

// scanStream with a given kernel.
Verdict scanStreamWith(ByteSource& source, ScanBuffer& buffer, ScanKernel kernel);

}  // namespace pebits
