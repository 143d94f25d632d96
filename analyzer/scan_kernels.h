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

// What a processor offers the kernels: each instruction set whose registers the operating
// system also saves, so that a program may use it.
struct CpuFeatures {
    bool sse2 = false;
    bool avx2 = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool asimd = false;  // AArch64's Advanced SIMD (NEON)
};

// Every kernel built in that a processor with `features` can run, slowest first: the choice,
// made from the value alone. Never empty: the scalar kernel is always there.
std::span<const NamedKernel> kernelsFor(CpuFeatures features) noexcept;

// This processor's features, read once.
CpuFeatures processorFeatures() noexcept;

// Every kernel built in that this processor can run: kernelsFor(processorFeatures()).
std::span<const NamedKernel> supportedKernels() noexcept;

// The kernel scanSignatures uses: the last of supportedKernels(), chosen once.
const NamedKernel& chosenKernel() noexcept;

}  // namespace pebits
