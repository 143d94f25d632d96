// Bytes in memory as a ByteSource, with short reads and a failure where a test wants them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analyzer/signature_scan.h"

namespace pebits::testing {

// Serves `bytes`, which must outlive the source. A read fails once `failAt` bytes were served,
// and from the read numbered `failingRead` (the first is 0) on; otherwise read n serves at most
// readSizes[n % readSizes.size()] bytes, any number where `readSizes` is empty.
class MemorySource final : public ByteSource {
public:
    // Reads of at most `maxRead` bytes.
    explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t maxRead = SIZE_MAX,
                          std::size_t failAt = SIZE_MAX)
        : bytes_(bytes), readSizes_{maxRead}, failAt_(failAt) {}

    MemorySource(std::span<const std::uint8_t> bytes, std::vector<std::size_t> readSizes, std::size_t failingRead)
        : bytes_(bytes), readSizes_(std::move(readSizes)), failingRead_(failingRead) {}

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        const std::size_t index = static_cast<std::size_t>(reads++);
        if (into.empty()) ++emptyReads;
        if (index >= failingRead_ || offset_ >= failAt_) {
            failed_ = true;
            return std::nullopt;
        }
        std::size_t count = std::min({into.size(), bytes_.size() - offset_, failAt_ - offset_});
        if (!readSizes_.empty()) count = std::min(count, readSizes_[index % readSizes_.size()]);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), count, into.begin());
        offset_ += count;
        return count;
    }

    // The bytes served so far, and whether a read failed.
    std::span<const std::uint8_t> served() const { return bytes_.first(offset_); }
    bool failed() const { return failed_; }

    int reads = 0;       // the failed ones too
    int emptyReads = 0;  // reads into no room at all, whose 0 a scanner would take for the end

private:
    std::span<const std::uint8_t> bytes_;
    std::vector<std::size_t> readSizes_;
    std::size_t failingRead_ = SIZE_MAX;
    std::size_t failAt_ = SIZE_MAX;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace pebits::testing
