// The chunked scanner against a naive search of the whole input, under any cutting of the
// input into reads, with short reads and a read that fails.
//
// Input: 2 bytes chunk size, 1 byte index of the read that fails (0xFF: none), 1 byte count
// of read sizes and that many sizes (each 1 + the byte), then the content. Every kernel that
// the processor runs scans the content too, from an address that the first byte chooses.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "analyzer/pe_format.h"
#include "analyzer/scan_kernels.h"
#include "analyzer/signature_scan.h"
#include "fuzz_check.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

bool contains(Bytes bytes, const std::array<std::uint8_t, 6>& signature) {
    return std::search(bytes.begin(), bytes.end(), signature.begin(), signature.end()) != bytes.end();
}

pebits::Verdict reference(Bytes bytes) {
    if (contains(bytes, pebits::pe::kSignature32)) return pebits::Verdict::program32;
    if (contains(bytes, pebits::pe::kSignature64)) return pebits::Verdict::program64;
    return pebits::Verdict::other;
}

class ScheduledSource final : public pebits::ByteSource {
public:
    ScheduledSource(Bytes content, Bytes readSizes, std::size_t failingRead)
        : content_(content), readSizes_(readSizes), failingRead_(failingRead) {}

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        const std::size_t index = reads_++;
        if (index == failingRead_) {
            failed_ = true;
            return std::nullopt;
        }
        PEBITS_FUZZ_CHECK(!failed_ && !into.empty());
        std::size_t count = std::min(into.size(), content_.size() - offset_);
        if (!readSizes_.empty()) count = std::min<std::size_t>(count, 1 + readSizes_[index % readSizes_.size()]);
        std::copy_n(content_.begin() + static_cast<std::ptrdiff_t>(offset_), count, into.begin());
        offset_ += count;
        return count;
    }

    Bytes delivered() const { return content_.first(offset_); }
    bool failed() const { return failed_; }

private:
    Bytes content_;
    Bytes readSizes_;
    std::size_t failingRead_;
    std::size_t reads_ = 0;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const Bytes input(data, size);
    const std::size_t chunkSize = 1 + (input[0] | input[1] << 8) % 1024;
    const std::size_t failingRead = input[2] == 0xFF ? SIZE_MAX : input[2];
    const std::size_t sizeCount = std::min<std::size_t>(input[3], input.size() - 4);
    const Bytes readSizes = input.subspan(4, sizeCount);
    const Bytes content = input.subspan(4 + sizeCount);

    // The whole content at once: the first 32-bit signature wins, found64 tells of one before it.
    const auto first32 = std::search(content.begin(), content.end(), pebits::pe::kSignature32.begin(),
                                     pebits::pe::kSignature32.end());
    const bool found64 =
        contains(content.first(static_cast<std::size_t>(first32 - content.begin())), pebits::pe::kSignature64);
    const pebits::SignatureHits hits = pebits::scanSignatures(content);
    PEBITS_FUZZ_CHECK(hits.found32 == (first32 != content.end()));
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
    ScheduledSource previousFile(previous, {}, SIZE_MAX);
    PEBITS_FUZZ_CHECK(pebits::scanStream(previousFile, buffer) == pebits::Verdict::other);

    ScheduledSource source(content, readSizes, failingRead);
    const pebits::Verdict verdict = pebits::scanStream(source, buffer);
    if (source.failed()) {
        // It read on after every byte it had, so none of them held the 32-bit signature.
        PEBITS_FUZZ_CHECK(verdict == pebits::Verdict::other);
        PEBITS_FUZZ_CHECK(reference(source.delivered()) != pebits::Verdict::program32);
    } else {
        PEBITS_FUZZ_CHECK(verdict == reference(content));
        PEBITS_FUZZ_CHECK(verdict == reference(source.delivered()));
    }
    return 0;
}
