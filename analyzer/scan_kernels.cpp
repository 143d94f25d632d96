#include "analyzer/scan_kernels.h"

#include <cstring>

#include "analyzer/pe_format.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PEBITS_X86_KERNELS 1
#endif

namespace pebits {
namespace {

// The last five bytes cannot start a signature; a start needs its six bytes in the input.
constexpr std::size_t kTail = pe::kSignatureSize - 1;

// `p` starts six readable bytes. Records a 64-bit signature there; true for a 32-bit one.
inline bool verify(const std::uint8_t* p, SignatureHits& hits) noexcept {
    if (std::memcmp(p, pe::kSignature.data(), pe::kSignature.size()) != 0) return false;
    if (p[4] == pe::kSignature32[4] && p[5] == pe::kSignature32[5]) {
        hits.found32 = true;
        return true;
    }
    if (p[4] == pe::kSignature64[4] && p[5] == pe::kSignature64[5]) hits.found64 = true;
    return false;
}

}  // namespace

SignatureHits scanScalar(std::span<const std::uint8_t> bytes) noexcept {
    SignatureHits hits;
    if (bytes.size() < pe::kSignatureSize) return hits;
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const last = p + bytes.size() - pe::kSignatureSize;  // last possible start
    while (p <= last) {
        const void* hit = std::memchr(p, pe::kSignature[0], static_cast<std::size_t>(last - p) + 1);
        if (hit == nullptr) break;
        p = static_cast<const std::uint8_t*>(hit);
        if (verify(p, hits)) return hits;
        ++p;
    }
    return hits;
}

#ifdef PEBITS_X86_KERNELS
namespace {

// The vector kernels keep a start as a candidate only when it holds 'P' and 'E' is the byte
// after it. In Wine's x64 DLLs one start in 3768 passes ('P' alone: one in 206; any pair
// with a zero byte: worse still); bench/README.md has the figures. Every candidate is then
// verified in full. The kernels carry target attributes, so they build even where the
// compiler's baseline lacks SSE2 (i686), and run only where the processor has it.

// Verifies each start base + i whose bit i is set in `mask`. True at a 32-bit signature.
inline bool verifyCandidates(const std::uint8_t* base, std::uint32_t mask, SignatureHits& hits) noexcept {
    for (; mask != 0; mask &= mask - 1)
        if (verify(base + __builtin_ctz(mask), hits)) return true;
    return false;
}

// The rest, fewer starts than a vector block, with the scalar kernel.
inline SignatureHits finish(const std::uint8_t* p, const std::uint8_t* end, SignatureHits hits) noexcept {
    const SignatureHits rest = scanScalar({p, end});
    return {rest.found32, hits.found64 || rest.found64};
}

__attribute__((target("sse2"))) inline __m128i candidates16(const std::uint8_t* p) noexcept {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    return _mm_and_si128(_mm_cmpeq_epi8(first, _mm_set1_epi8(pe::kSignature[0])),
                         _mm_cmpeq_epi8(second, _mm_set1_epi8(pe::kSignature[1])));
}

__attribute__((target("sse2"))) inline std::uint32_t maskOf(__m128i candidates) noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(candidates));
}

__attribute__((target("sse2"))) SignatureHits scanSse2(std::span<const std::uint8_t> bytes) noexcept {
    constexpr std::size_t kWidth = 16;
    SignatureHits hits;
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    // Unrolled by hand: GCC leaves a loop over the four vectors rolled, at a large cost.
    for (; static_cast<std::size_t>(end - p) >= 4 * kWidth + kTail; p += 4 * kWidth) {
        const __m128i a = candidates16(p), b = candidates16(p + kWidth);
        const __m128i c = candidates16(p + 2 * kWidth), d = candidates16(p + 3 * kWidth);
        if (maskOf(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
        if (verifyCandidates(p, maskOf(a), hits) || verifyCandidates(p + kWidth, maskOf(b), hits) ||
            verifyCandidates(p + 2 * kWidth, maskOf(c), hits) || verifyCandidates(p + 3 * kWidth, maskOf(d), hits))
            return hits;
    }
    for (; static_cast<std::size_t>(end - p) >= kWidth + kTail; p += kWidth)
        if (verifyCandidates(p, maskOf(candidates16(p)), hits)) return hits;
    return finish(p, end, hits);
}

__attribute__((target("avx2"))) inline __m256i candidates32(const std::uint8_t* p) noexcept {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(first, _mm256_set1_epi8(pe::kSignature[0])),
                            _mm256_cmpeq_epi8(second, _mm256_set1_epi8(pe::kSignature[1])));
}

__attribute__((target("avx2"))) inline std::uint32_t maskOf(__m256i candidates) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(candidates));
}

__attribute__((target("avx2"))) SignatureHits scanAvx2(std::span<const std::uint8_t> bytes) noexcept {
    constexpr std::size_t kWidth = 32;
    SignatureHits hits;
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    for (; static_cast<std::size_t>(end - p) >= 4 * kWidth + kTail; p += 4 * kWidth) {
        const __m256i a = candidates32(p), b = candidates32(p + kWidth);
        const __m256i c = candidates32(p + 2 * kWidth), d = candidates32(p + 3 * kWidth);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (_mm256_testz_si256(any, any)) continue;
        if (verifyCandidates(p, maskOf(a), hits) || verifyCandidates(p + kWidth, maskOf(b), hits) ||
            verifyCandidates(p + 2 * kWidth, maskOf(c), hits) || verifyCandidates(p + 3 * kWidth, maskOf(d), hits))
            return hits;
    }
    for (; static_cast<std::size_t>(end - p) >= kWidth + kTail; p += kWidth)
        if (verifyCandidates(p, maskOf(candidates32(p)), hits)) return hits;
    return finish(p, end, hits);
}

}  // namespace
#endif

namespace {

// Slowest first; each kernel needs what the one before it needs.
constexpr NamedKernel kKernels[] = {
    {"scalar", scanScalar},
#ifdef PEBITS_X86_KERNELS
    {"sse2", scanSse2},
    {"avx2", scanAvx2},
#endif
};

std::size_t countSupported() noexcept {
    std::size_t count = 1;
#ifdef PEBITS_X86_KERNELS
    // Also before libgcc's own constructor has run. Its AVX2 test includes the OS's saving of
    // the YMM registers (XGETBV), which Windows needs as much as Linux.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) {
        ++count;
        if (__builtin_cpu_supports("avx2")) ++count;
    }
#endif
    return count;
}

}  // namespace

std::span<const NamedKernel> supportedKernels() noexcept {
    static const std::size_t count = countSupported();
    return {kKernels, count};
}

const NamedKernel& chosenKernel() noexcept {
    static const NamedKernel& chosen = supportedKernels().back();
    return chosen;
}

}  // namespace pebits
