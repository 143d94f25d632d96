// The interchangeable kernels behind scanSignatures, named so that the tests and benchmarks can
// run each one that this processor supports. All of them give the same answer on every input.
#pragma once

#include <span>

#include "analyzer/signature_scan.h"

namespace pebits {

struct NamedKernel {
    const char* name;
    ScanKernel scan;
};

// The portable kernel: memchr to each 'P', then the six bytes compared.
SignatureHits scanScalar(std::span<const std::uint8_t> bytes) noexcept;

// Every kernel built in that this processor can run, slowest first. Never empty: the scalar
// kernel is always there.
std::span<const NamedKernel> supportedKernels() noexcept;

// The kernel scanSignatures uses: the last of supportedKernels(), chosen once.
const NamedKernel& chosenKernel() noexcept;

}  // namespace pebits
