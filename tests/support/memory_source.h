// Bytes in memory as a ByteSource, with short reads and a failure where a test wants them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "analyzer/signature_scan.h"
#include "support/test_files.h"

namespace pebits::testing {

// Serves `bytes` in reads of at most `maxRead` bytes; every read once `failAt` bytes were
// served fails. `bytes` must outlive the source.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(const Bytes& bytes, std::size_t maxRead = SIZE_MAX, std::size_t failAt = SIZE_MAX)
        : bytes_(bytes), maxRead_(maxRead), failAt_(failAt) {}

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        ++reads;
        if (offset_ >= failAt_) return std::nullopt;
        const std::size_t count = std::min({into.size(), maxRead_, bytes_.size() - offset_, failAt_ - offset_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), count, into.begin());
        offset_ += count;
        return count;
    }

    int reads = 0;

private:
    const Bytes& bytes_;
    std::size_t maxRead_;
    std::size_t failAt_;
    std::size_t offset_ = 0;
};

}  // namespace pebits::testing
