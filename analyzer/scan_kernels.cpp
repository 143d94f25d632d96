#include "analyzer/scan_kernels.h"

#include <bit>
#include <cstring>

#include "analyzer/pe_format.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PEBITS_X86_KERNELS 1
#endif
// The AVX-512 kernel only in 64-bit code: the x86 build's tests run under qemu-user, which
// has no AVX-512, so 32-bit AVX-512 code could never be tested here.
#if defined(__x86_64__)
#define PEBITS_AVX512_KERNEL 1
#endif

namespace pebits {
namespace {

// The last five bytes cannot start a signature; a start needs its six bytes in the input.
constexpr std::size_t kTail = pe::kSignatureSize - 1;
// The starts that a kernel cannot see at a window's end are the bytes scanStream carries
// in front of the next chunk.
static_assert(ScanBuffer::kCarry == kTail);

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

// The vector kernels compare the 16-bit words of one aligned load, at even distances from
// the start of a block of four vectors, with "PE" (a signature may start there) and "E\0" (one
// may start a byte before), and verify each such start in full. Every start meets one of the
// two words whichever its parity, and on PE bytes this passes far fewer starts than a filter
// on 'P' alone or on any zero byte (the byte statistics in docs/design.md).
// The kernels carry target attributes, so they build where the compiler's baseline lacks
// SSE2 (i686) and run only where the processor has it.

constexpr std::uint16_t wordOf(std::uint8_t first, std::uint8_t second) {
    return static_cast<std::uint16_t>(first | second << 8);  // little-endian, as a load reads it
}
constexpr std::uint16_t kWordPE = wordOf(pe::kSignature[0], pe::kSignature[1]);
constexpr std::uint16_t kWordE0 = wordOf(pe::kSignature[1], pe::kSignature[2]);

// Bit i of `mask` marks a word "PE" or "E\0" at base + kBytesPerBit * i, an even distance:
// verifies the start there and the one a byte before (unless that is before `begin`). True at
// a 32-bit signature.
template <std::size_t kBytesPerBit, typename Mask>
inline bool verifyWordStarts(const std::uint8_t* begin, const std::uint8_t* base, Mask mask,
                             SignatureHits& hits) noexcept {
    for (; mask != 0; mask &= mask - 1) {
        const std::uint8_t* const at = base + kBytesPerBit * static_cast<std::size_t>(std::countr_zero(mask));
        if (verify(at, hits) || (at != begin && verify(at - 1, hits))) return true;
    }
    return false;
}

// A byte mask of word compares (both bytes of a matching word set): its even bits. One mask
// for 64 bytes, so that a block costs few mispredicted branches.
inline bool verifyWordMatches(const std::uint8_t* begin, const std::uint8_t* base, std::uint64_t mask,
                              SignatureHits& hits) noexcept {
    return verifyWordStarts<1>(begin, base, mask & 0x5555555555555555u, hits);
}

// The scalar kernel over the starts from `from` up to the end; `hits` so far are kept.
inline SignatureHits scalarRest(const std::uint8_t* from, const std::uint8_t* end, SignatureHits hits) noexcept {
    const SignatureHits rest = scanScalar({from, end});
    return {rest.found32, hits.found64 || rest.found64};
}

// The scalar kernel over the starts before the first `alignment`-aligned one; returns that
// start, or `end` when the input is too short for more and has been scanned whole.
inline const std::uint8_t* scalarHead(const std::uint8_t* begin, const std::uint8_t* end, std::size_t alignment,
                                      SignatureHits& hits) noexcept {
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(begin) % alignment;
    const std::size_t head = misalignment == 0 ? 0 : alignment - misalignment;
    if (static_cast<std::size_t>(end - begin) < head + kTail) {
        hits = scanScalar({begin, end});
        return end;
    }
    hits = scanScalar({begin, begin + head + kTail});
    return begin + head;
}

// The number of whole blocks of `block` starts from p whose six bytes all lie before `end`.
inline std::size_t blocksFrom(const std::uint8_t* p, const std::uint8_t* end, std::size_t block) noexcept {
    const std::size_t size = static_cast<std::size_t>(end - p);
    return size < block + kTail ? 0 : (size - kTail) / block;
}

__attribute__((target("sse2"))) inline __m128i wordMatches16(const std::uint8_t* p) noexcept {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(kWordPE))),
                        _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(kWordE0))));
}

__attribute__((target("sse2"))) inline std::uint64_t maskOf(__m128i a, __m128i b, __m128i c, __m128i d) noexcept {
    const auto bits = [](int mask) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(mask)); };
    return bits(_mm_movemask_epi8(a)) | bits(_mm_movemask_epi8(b)) << 16 | bits(_mm_movemask_epi8(c)) << 32 |
           bits(_mm_movemask_epi8(d)) << 48;
}

__attribute__((target("sse2"))) SignatureHits scanSse2(std::span<const std::uint8_t> bytes) noexcept {
    constexpr std::size_t kWidth = 16, kBlock = 4 * kWidth;
    SignatureHits hits;
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* const end = begin + bytes.size();
    const std::uint8_t* p = scalarHead(begin, end, kWidth, hits);
    if (hits.found32) return hits;
    // Unrolled by hand: GCC leaves a loop over the four vectors rolled, at a large cost.
    for (const std::uint8_t* const stop = p + blocksFrom(p, end, kBlock) * kBlock; p != stop; p += kBlock) {
        const __m128i a = wordMatches16(p), b = wordMatches16(p + kWidth);
        const __m128i c = wordMatches16(p + 2 * kWidth), d = wordMatches16(p + 3 * kWidth);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
        if (verifyWordMatches(begin, p, maskOf(a, b, c, d), hits)) return hits;
    }
    // The start just before p belongs to the block after the last one.
    return p == end ? hits : scalarRest(p == begin ? p : p - 1, end, hits);
}

__attribute__((target("avx2"))) inline __m256i wordMatches32(const std::uint8_t* p) noexcept {
    const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_or_si256(_mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(kWordPE))),
                           _mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(kWordE0))));
}

__attribute__((target("avx2"))) inline std::uint64_t maskOf(__m256i a, __m256i b) noexcept {
    const auto bits = [](int mask) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(mask)); };
    return bits(_mm256_movemask_epi8(a)) | bits(_mm256_movemask_epi8(b)) << 32;
}

__attribute__((target("avx2"))) SignatureHits scanAvx2(std::span<const std::uint8_t> bytes) noexcept {
    constexpr std::size_t kWidth = 32, kBlock = 4 * kWidth;
    SignatureHits hits;
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* const end = begin + bytes.size();
    const std::uint8_t* p = scalarHead(begin, end, kWidth, hits);
    if (hits.found32) return hits;
    for (const std::uint8_t* const stop = p + blocksFrom(p, end, kBlock) * kBlock; p != stop; p += kBlock) {
        const __m256i a = wordMatches32(p), b = wordMatches32(p + kWidth);
        const __m256i c = wordMatches32(p + 2 * kWidth), d = wordMatches32(p + 3 * kWidth);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (_mm256_testz_si256(any, any)) continue;
        if (verifyWordMatches(begin, p, maskOf(a, b), hits) || verifyWordMatches(begin, p + 2 * kWidth, maskOf(c, d), hits))
            return hits;
    }
    return p == end ? hits : scalarRest(p == begin ? p : p - 1, end, hits);
}

#ifdef PEBITS_AVX512_KERNEL
// The AVX-512 kernel filters with vector instructions alone: a word that is "PE" or "E\0" is
// the zero of min(w ^ "PE", w ^ "E\0"), the minimum over a block's vectors has a zero where any
// of them has one, and one test per block moves it to a mask register. Compares into mask
// registers, one pair per vector, measured slower on this filter (bench/HISTORY.md).

// Zero in each word of the aligned 64 bytes at p that is "PE" or "E\0".
__attribute__((target("avx512bw"))) inline __m512i wordDistance(const std::uint8_t* p) noexcept {
    const __m512i v = _mm512_load_si512(p);
    return _mm512_min_epu16(_mm512_xor_si512(v, _mm512_set1_epi16(static_cast<short>(kWordPE))),
                            _mm512_xor_si512(v, _mm512_set1_epi16(static_cast<short>(kWordE0))));
}

// Verifies the matching words of `vectors` aligned vectors from p. Kept out of line: the loop
// over blocks comes here rarely on PE bytes, and holds nothing live for it.
__attribute__((target("avx512bw"), noinline)) bool verifyVectors(const std::uint8_t* begin, const std::uint8_t* p,
                                                                std::size_t vectors, SignatureHits& hits) noexcept {
    for (std::size_t i = 0; i < vectors; ++i, p += 64) {
        const __m512i d = wordDistance(p);
        if (verifyWordStarts<2>(begin, p, _mm512_testn_epi16_mask(d, d), hits)) return true;  // a bit a word
    }
    return false;
}

// Blocks of four vectors: eight were no faster on PE bytes, slower on near-misses (bench/HISTORY.md).
__attribute__((target("avx512bw"))) SignatureHits scanAvx512bw(std::span<const std::uint8_t> bytes) noexcept {
    constexpr std::size_t kWidth = 64, kVectors = 4, kBlock = kVectors * kWidth;
    SignatureHits hits;
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* const end = begin + bytes.size();
    const std::uint8_t* p = scalarHead(begin, end, kWidth, hits);
    if (hits.found32) return hits;
    for (const std::uint8_t* const stop = p + blocksFrom(p, end, kBlock) * kBlock; p != stop; p += kBlock) {
        const __m512i m = _mm512_min_epu16(_mm512_min_epu16(wordDistance(p), wordDistance(p + kWidth)),
                                           _mm512_min_epu16(wordDistance(p + 2 * kWidth), wordDistance(p + 3 * kWidth)));
        if (_mm512_testn_epi16_mask(m, m) != 0 && verifyVectors(begin, p, kVectors, hits)) return hits;
    }
    // Whole vectors after the last block, so that the scalar kernel gets less than one: on
    // runs of 'P' it stops at every byte.
    const std::size_t vectors = blocksFrom(p, end, kWidth);
    if (vectors != 0 && verifyVectors(begin, p, vectors, hits)) return hits;
    p += vectors * kWidth;
    return p == end ? hits : scalarRest(p == begin ? p : p - 1, end, hits);
}
#endif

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
#ifdef PEBITS_AVX512_KERNEL
    {"avx512bw", scanAvx512bw},
#endif
};

std::size_t countSupported() noexcept {
    std::size_t count = 1;
#ifdef PEBITS_X86_KERNELS
    // Called first in case this runs before libgcc's constructor has read the processor.
    // libgcc's tests include the OS's saving of the registers (XGETBV), so pebits needs none of
    // its own: YMM for AVX2, and opmask and all of ZMM (XCR0 & 0xE6) for every AVX-512 feature,
    // the same code in GCC 12's Linux and MinGW-w64 libgcc.a (seen in their disassembly).
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) {
        ++count;
        if (__builtin_cpu_supports("avx2")) {
            ++count;
#ifdef PEBITS_AVX512_KERNEL
            if (__builtin_cpu_supports("avx512bw")) ++count;
#endif
        }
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
