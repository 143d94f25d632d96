#include "analyzer/scan_kernels.h"

#include <bit>
#include <cstring>

#include "analyzer/pe_format.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PEBITS_X86_KERNELS 1
#define PEBITS_VECTOR_KERNELS 1
#endif
// Advanced SIMD is part of every AArch64 processor, so the NEON kernel is in every AArch64 build.
#if defined(__aarch64__) || defined(_M_ARM64)
#include <arm_neon.h>
#define PEBITS_NEON_KERNEL 1
#define PEBITS_VECTOR_KERNELS 1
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

#ifdef PEBITS_VECTOR_KERNELS
namespace {

// The vector kernels compare the 16-bit words of one aligned load, at even distances from
// the start of a block of four vectors, with "PE" (a signature may start there) and "E\0" (one
// may start a byte before), and verify each such start in full. Every start meets one of the
// two words whichever its parity, and on PE bytes this passes far fewer starts than a filter
// on 'P' alone or on any zero byte (the byte statistics in docs/design.md).
// They differ only in their instruction set: each is scanVectors with a type that gives its
// vector width and its compares. On x86 those functions carry the target attribute of that set,
// so that they build where the compiler's baseline lacks it (SSE2 on i686) and run only where
// the processor has it; NEON is in AArch64's baseline and needs none.

constexpr std::uint16_t wordOf(std::uint8_t first, std::uint8_t second) {
    return static_cast<std::uint16_t>(first | second << 8);  // little-endian, as a load reads it
}
constexpr std::uint16_t kWordPE = wordOf(pe::kSignature[0], pe::kSignature[1]);
constexpr std::uint16_t kWordE0 = wordOf(pe::kSignature[1], pe::kSignature[2]);

// The bytes whose words one mask holds, a bit each: 32 words, so that the verification of a
// block costs few mispredicted branches.
constexpr std::size_t kPiece = 64;

// Bit i of `words` marks a word "PE" or "E\0" at p + 2 * i: verifies the start there and the
// one a byte before, which is no start when it lies before `begin`. True at a 32-bit signature.
inline bool verifyWordStarts(const std::uint8_t* begin, const std::uint8_t* p, std::uint32_t words,
                             SignatureHits& hits) noexcept {
    for (; words != 0; words &= words - 1) {
        const std::uint8_t* const at = p + 2 * static_cast<std::size_t>(std::countr_zero(words));
        if (verify(at, hits) || (at != begin && verify(at - 1, hits))) return true;
    }
    return false;
}

// The number of whole pieces of `size` bytes from p that hold only starts whose six bytes lie
// before `end`.
inline std::size_t wholeFrom(const std::uint8_t* p, const std::uint8_t* end, std::size_t size) noexcept {
    const std::size_t left = static_cast<std::size_t>(end - p);
    return left < size + kTail ? 0 : (left - kTail) / size;
}

// Verifies the starts of `pieces` pieces of kPiece bytes from p, a kWidth-aligned p. Unrolled:
// as a loop it costs the loop over blocks an instruction a block (GCC 12).
template <typename Vectors>
inline bool verifyPieces(const std::uint8_t* begin, const std::uint8_t* p, std::size_t pieces,
                         SignatureHits& hits) noexcept {
#pragma GCC unroll 4
    for (std::size_t i = 0; i < pieces; ++i, p += kPiece)
        if (verifyWordStarts(begin, p, Vectors::words(p), hits)) return true;
    return false;
}

// The one vector kernel. `Vectors` gives
//   kWidth            the bytes of a vector, and the alignment of its loads;
//   anyWord(p)        whether a word of the four vectors from p is "PE" or "E\0": the filter,
//                     written out for the four, as GCC leaves a loop over them rolled at a large cost;
//   words(p)          the mask of those words among the kPiece bytes from p, for verifyWordStarts.
// The entry points below carry the target attribute of `Vectors` and flatten this, so that it
// and the functions of `Vectors` are inlined into them: the compilers inline a function with a
// target attribute only into one whose target includes it.
template <typename Vectors>
inline SignatureHits scanVectors(std::span<const std::uint8_t> bytes) noexcept {
    constexpr std::size_t kWidth = Vectors::kWidth, kBlock = 4 * kWidth;
    static_assert(kBlock % kPiece == 0);
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* const end = begin + bytes.size();
    const std::size_t head = (kWidth - reinterpret_cast<std::uintptr_t>(begin) % kWidth) % kWidth;
    if (bytes.size() < head + kPiece + kTail) return scanScalar(bytes);  // too short for a piece
    // The starts before the first aligned one.
    SignatureHits hits = scanScalar(bytes.first(head + kTail));
    if (hits.found32) return hits;
    const std::uint8_t* p = begin + head;
    for (const std::uint8_t* const stop = p + wholeFrom(p, end, kBlock) * kBlock; p != stop; p += kBlock) {
        if (!Vectors::anyWord(p)) continue;
        if (verifyPieces<Vectors>(begin, p, kBlock / kPiece, hits)) return hits;
    }
    // Whole pieces after the last block, unfiltered, so that the scalar kernel gets less than
    // one: on runs of 'P' it stops at every byte.
    const std::size_t pieces = wholeFrom(p, end, kPiece);
    if (verifyPieces<Vectors>(begin, p, pieces, hits)) return hits;
    p += pieces * kPiece;
    // The start just before p goes with the word at p, which no piece holds. At least one piece
    // stands before p, so that start is in the input.
    const SignatureHits rest = scanScalar({p - 1, end});
    return {rest.found32, hits.found64 || rest.found64};
}

}  // namespace
#endif

#ifdef PEBITS_X86_KERNELS
namespace {

// matches(p) of SSE2 and AVX2, alike but for the width of the intrinsics (PREFIX and BITS of
// their names): all ones in each word of the vector at p that is "PE" or "E\0". A macro, as a
// template can carry no target attribute of its own.
#define PEBITS_WORD_MATCHES(TARGET, PREFIX, BITS)                                                               \
    __attribute__((target(TARGET))) static __m##BITS##i matches(const std::uint8_t* p) noexcept {               \
        const __m##BITS##i v = PREFIX##_load_si##BITS(reinterpret_cast<const __m##BITS##i*>(p));                \
        return PREFIX##_or_si##BITS(PREFIX##_cmpeq_epi16(v, PREFIX##_set1_epi16(static_cast<short>(kWordPE))),  \
                                    PREFIX##_cmpeq_epi16(v, PREFIX##_set1_epi16(static_cast<short>(kWordE0)))); \
    }

struct Sse2 {
    static constexpr std::size_t kWidth = 16;

    PEBITS_WORD_MATCHES("sse2", _mm, 128)
    // The matches of the two vectors at p, a byte a word, in order.
    __attribute__((target("sse2"))) static __m128i packed(const std::uint8_t* p) noexcept {
        return _mm_packs_epi16(matches(p), matches(p + kWidth));
    }
    __attribute__((target("sse2"))) static bool anyWord(const std::uint8_t* p) noexcept {
        return _mm_movemask_epi8(_mm_or_si128(packed(p), packed(p + 2 * kWidth))) != 0;
    }
    __attribute__((target("sse2"))) static std::uint32_t words(const std::uint8_t* p) noexcept {
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(packed(p)));
        return bits | static_cast<std::uint32_t>(_mm_movemask_epi8(packed(p + 2 * kWidth))) << 16;
    }
};

struct Avx2 {
    static constexpr std::size_t kWidth = 32;

    PEBITS_WORD_MATCHES("avx2", _mm256, 256)
    __attribute__((target("avx2"))) static bool anyWord(const std::uint8_t* p) noexcept {
        const __m256i a = matches(p), b = matches(p + kWidth), c = matches(p + 2 * kWidth), d = matches(p + 3 * kWidth);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        return !_mm256_testz_si256(any, any);
    }
    // The pack works within 128-bit lanes, giving the quarters a, b, a, b of the two vectors'
    // words; the permutation puts them in order.
    __attribute__((target("avx2"))) static std::uint32_t words(const std::uint8_t* p) noexcept {
        const __m256i packed = _mm256_packs_epi16(matches(p), matches(p + kWidth));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(packed, 0xD8)));
    }
};
#undef PEBITS_WORD_MATCHES

#ifdef PEBITS_AVX512_KERNEL
// The AVX-512 kernel filters with vector instructions alone: a word that is "PE" or "E\0" is
// the zero of min(w ^ "PE", w ^ "E\0"), the minimum over a block's vectors has a zero where any
// of them has one, and one test per block moves it to a mask register. Compares into mask
// registers, one pair per vector, measured slower on this filter (bench/HISTORY.md).
struct Avx512bw {
    static constexpr std::size_t kWidth = 64;

    // Zero in each word of the vector at p that is "PE" or "E\0".
    __attribute__((target("avx512bw"))) static __m512i wordDistance(const std::uint8_t* p) noexcept {
        const __m512i v = _mm512_load_si512(p);
        return _mm512_min_epu16(_mm512_xor_si512(v, _mm512_set1_epi16(static_cast<short>(kWordPE))),
                                _mm512_xor_si512(v, _mm512_set1_epi16(static_cast<short>(kWordE0))));
    }
    __attribute__((target("avx512bw"))) static bool anyWord(const std::uint8_t* p) noexcept {
        const __m512i front = _mm512_min_epu16(wordDistance(p), wordDistance(p + kWidth));
        const __m512i back = _mm512_min_epu16(wordDistance(p + 2 * kWidth), wordDistance(p + 3 * kWidth));
        const __m512i m = _mm512_min_epu16(front, back);
        return _mm512_testn_epi16_mask(m, m) != 0;
    }
    __attribute__((target("avx512bw"))) static std::uint32_t words(const std::uint8_t* p) noexcept {
        const __m512i d = wordDistance(p);
        return _mm512_testn_epi16_mask(d, d);
    }
};
#endif

__attribute__((target("sse2"), flatten)) SignatureHits scanSse2(std::span<const std::uint8_t> bytes) noexcept {
    return scanVectors<Sse2>(bytes);
}

__attribute__((target("avx2"), flatten)) SignatureHits scanAvx2(std::span<const std::uint8_t> bytes) noexcept {
    return scanVectors<Avx2>(bytes);
}

#ifdef PEBITS_AVX512_KERNEL
__attribute__((target("avx512bw"), flatten)) SignatureHits scanAvx512bw(std::span<const std::uint8_t> bytes) noexcept {
    return scanVectors<Avx512bw>(bytes);
}
#endif

}  // namespace
#endif

#ifdef PEBITS_NEON_KERNEL
namespace {

// The words of a load are read as little-endian, as AArch64 runs on Windows and Linux.
static_assert(std::endian::native == std::endian::little);

// NEON has no movemask: words() narrows the compares to a byte a word, gives each byte its
// bit's weight within its eight, and sums the bytes pairwise into the mask.
struct Neon {
    static constexpr std::size_t kWidth = 16;

    // All ones in each word of the vector at p that is "PE" or "E\0".
    static uint16x8_t matches(const std::uint8_t* p) noexcept {
        const uint16x8_t v = vreinterpretq_u16_u8(vld1q_u8(p));
        return vorrq_u16(vceqq_u16(v, vdupq_n_u16(kWordPE)), vceqq_u16(v, vdupq_n_u16(kWordE0)));
    }
    static bool anyWord(const std::uint8_t* p) noexcept {
        const uint16x8_t any = vorrq_u16(vorrq_u16(matches(p), matches(p + kWidth)),
                                         vorrq_u16(matches(p + 2 * kWidth), matches(p + 3 * kWidth)));
        return vmaxvq_u32(vreinterpretq_u32_u16(any)) != 0;
    }
    // The matches of the two vectors at p, a byte a word in order, each masked to its bit's weight.
    static uint8x16_t weighted(const std::uint8_t* p) noexcept {
        static constexpr std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t bytes = vcombine_u8(vmovn_u16(matches(p)), vmovn_u16(matches(p + kWidth)));
        return vandq_u8(bytes, vld1q_u8(kWeights));
    }
    // Three pairwise sums take the 32 weighted bytes to four, bytes 0 to 3 of the mask.
    static std::uint32_t words(const std::uint8_t* p) noexcept {
        uint8x16_t sum = vpaddq_u8(weighted(p), weighted(p + 2 * kWidth));
        sum = vpaddq_u8(sum, sum);
        sum = vpaddq_u8(sum, sum);
        return vgetq_lane_u32(vreinterpretq_u32_u8(sum), 0);
    }
};

__attribute__((flatten)) SignatureHits scanNeon(std::span<const std::uint8_t> bytes) noexcept {
    return scanVectors<Neon>(bytes);
}

}  // namespace
#endif

namespace {

// Slowest first; each kernel needs what the one before it needs.
constexpr NamedKernel kKernels[] = {
    {"scalar", scanScalar},  // needs nothing
#ifdef PEBITS_X86_KERNELS
    {"sse2", scanSse2},  // SSE2
    {"avx2", scanAvx2},  // and AVX2
#endif
#ifdef PEBITS_AVX512_KERNEL
    {"avx512bw", scanAvx512bw},  // and AVX-512F and AVX-512BW
#endif
#ifdef PEBITS_NEON_KERNEL
    {"neon", scanNeon},  // ASIMD
#endif
};

CpuFeatures readProcessor() noexcept {
    CpuFeatures features;
#ifdef PEBITS_X86_KERNELS
    // Called first in case this runs before libgcc's constructor has read the processor.
    // libgcc's tests include the OS's saving of the registers (XGETBV), so pebits needs none of
    // its own: YMM for AVX2, and opmask and all of ZMM (XCR0 & 0xE6) for every AVX-512 feature,
    // the same code in GCC 14's Linux and MinGW-w64 libgcc.a, as in GCC 12's (seen in their
    // disassembly: XGETBV, then the tests of XCR0 against 0x6 and 0xE6).
    __builtin_cpu_init();
    features.sse2 = __builtin_cpu_supports("sse2");
    features.avx2 = __builtin_cpu_supports("avx2");
    features.avx512f = __builtin_cpu_supports("avx512f");
    features.avx512bw = __builtin_cpu_supports("avx512bw");
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
    features.asimd = true;  // mandatory in AArch64
#endif
    return features;
}

}  // namespace

std::span<const NamedKernel> kernelsFor(CpuFeatures features) noexcept {
    std::size_t count = 1;
#ifdef PEBITS_X86_KERNELS
    if (features.sse2) {
        ++count;
        if (features.avx2) {
            ++count;
#ifdef PEBITS_AVX512_KERNEL
            // Its word compares and minimum are AVX-512BW's: AVX-512F alone lacks them.
            if (features.avx512f && features.avx512bw) ++count;
#endif
        }
    }
#endif
#ifdef PEBITS_NEON_KERNEL
    if (features.asimd) ++count;
#endif
    return {kKernels, count};
}

CpuFeatures processorFeatures() noexcept {
    static const CpuFeatures features = readProcessor();
    return features;
}

std::span<const NamedKernel> supportedKernels() noexcept {
    static const std::span<const NamedKernel> kernels = kernelsFor(processorFeatures());
    return kernels;
}

const NamedKernel& chosenKernel() noexcept {
    static const NamedKernel& chosen = supportedKernels().back();
    return chosen;
}

}  // namespace pebits
