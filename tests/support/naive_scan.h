// The answer that the scan must give, by a search so simple that it is unlikely to be wrong:
// the whole input searched for one signature, then the other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "analyzer/pe_format.h"
#include "analyzer/signature_scan.h"

namespace pebits::testing {

// Where `signature` first starts in `bytes`; bytes.size() where it stands nowhere.
inline std::size_t naiveFind(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature) {
    return static_cast<std::size_t>(std::search(bytes.begin(), bytes.end(), signature.begin(), signature.end()) -
                                    bytes.begin());
}

inline Verdict naiveVerdict(std::span<const std::uint8_t> bytes) {
    if (naiveFind(bytes, pe::kSignature32) < bytes.size()) return Verdict::program32;
    if (naiveFind(bytes, pe::kSignature64) < bytes.size()) return Verdict::program64;
    return Verdict::other;
}

}  // namespace pebits::testing
