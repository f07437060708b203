// Splitting interleaved bytes into banks: the inner loop of both readers.
//
// For `count` whole indices of a source piece that is dealt round-robin to
// `ways` banks, byte j * ways + w of the piece goes to index j of bank w:
//
//   src: b0[0] b1[0] .. b(w-1)[0]  b0[1] b1[1] ..  ->  dst + w * stride: bw[0] bw[1] ..
//
// The portable form is the plain double loop.  Where the processor has
// SSE2 (every x86-64), the same split is done 16 indices at a time: keeping
// the low byte of every 16-bit lane and packing two registers gives the
// even bytes of 32 source bytes, shifting right by 8 instead gives the odd
// ones.  Two ways take one such split; four ways take two, since the even
// bytes are banks 0 and 2 interleaved and the odd ones banks 1 and 3.
// Where the processor has NEON (every AArch64), its structure loads are this
// split: vld4q_u8 loads 64 bytes into four registers by position mod 4, and
// vld2q_u8 32 bytes into two by position mod 2; each register is one bank's
// next 16 indices.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define SIMMFORGE_HAVE_SSE2 1
#elif defined(__ARM_NEON) || defined(_M_ARM64)
#include <arm_neon.h>
#define SIMMFORGE_HAVE_NEON 1
#endif

namespace simmforge {

template <std::size_t ways>
void deinterleave_portable(const std::uint8_t* src, std::size_t count, std::uint8_t* dst,
                           std::size_t stride) {
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t w = 0; w < ways; ++w) dst[w * stride + j] = src[j * ways + w];
}

// The frame of the wide forms: split_16(in, out, stride) deals the
// 16 * ways source bytes at `in` to indices 0..15 of the banks at `out`, and
// the plain loop takes the indices left over.
template <std::size_t ways, void (*split_16)(const std::uint8_t*, std::uint8_t*, std::size_t)>
void deinterleave_by_16(const std::uint8_t* src, std::size_t count, std::uint8_t* dst,
                        std::size_t stride) {
    static_assert(ways == 2 || ways == 4);
    std::size_t j = 0;
    for (; j + 16 <= count; j += 16) split_16(src + j * ways, dst + j, stride);
    deinterleave_portable<ways>(src + j * ways, count - j, dst + j, stride);
}

#ifdef SIMMFORGE_HAVE_SSE2

namespace sse2 {

inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// Even bytes of a then b (a's 8, then b's 8).
inline __m128i evens(__m128i a, __m128i b) {
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    return _mm_packus_epi16(_mm_and_si128(a, low_bytes), _mm_and_si128(b, low_bytes));
}
// Odd bytes of a then b.
inline __m128i odds(__m128i a, __m128i b) {
    return _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
}

template <std::size_t ways>
void split_16(const std::uint8_t* in, std::uint8_t* out, std::size_t stride) {
    if constexpr (ways == 4) {
        const __m128i v0 = load(in), v1 = load(in + 16), v2 = load(in + 32), v3 = load(in + 48);
        const __m128i banks_0_2_first = evens(v0, v1), banks_0_2_last = evens(v2, v3);
        const __m128i banks_1_3_first = odds(v0, v1), banks_1_3_last = odds(v2, v3);
        store(out, evens(banks_0_2_first, banks_0_2_last));
        store(out + stride, evens(banks_1_3_first, banks_1_3_last));
        store(out + 2 * stride, odds(banks_0_2_first, banks_0_2_last));
        store(out + 3 * stride, odds(banks_1_3_first, banks_1_3_last));
    } else {
        const __m128i v0 = load(in), v1 = load(in + 16);
        store(out, evens(v0, v1));
        store(out + stride, odds(v0, v1));
    }
}

}  // namespace sse2

template <std::size_t ways>
void deinterleave_sse2(const std::uint8_t* src, std::size_t count, std::uint8_t* dst,
                       std::size_t stride) {
    deinterleave_by_16<ways, sse2::split_16<ways>>(src, count, dst, stride);
}

#endif

#ifdef SIMMFORGE_HAVE_NEON

namespace neon {

template <std::size_t ways>
void split_16(const std::uint8_t* in, std::uint8_t* out, std::size_t stride) {
    if constexpr (ways == 4) {
        const uint8x16x4_t banks = vld4q_u8(in);
        for (std::size_t w = 0; w < 4; ++w) vst1q_u8(out + w * stride, banks.val[w]);
    } else {
        const uint8x16x2_t banks = vld2q_u8(in);
        for (std::size_t w = 0; w < 2; ++w) vst1q_u8(out + w * stride, banks.val[w]);
    }
}

}  // namespace neon

template <std::size_t ways>
void deinterleave_neon(const std::uint8_t* src, std::size_t count, std::uint8_t* dst,
                       std::size_t stride) {
    deinterleave_by_16<ways, neon::split_16<ways>>(src, count, dst, stride);
}

#endif

// The fastest form this build has.
template <std::size_t ways>
void deinterleave(const std::uint8_t* src, std::size_t count, std::uint8_t* dst,
                  std::size_t stride) {
#if defined(SIMMFORGE_HAVE_SSE2)
    deinterleave_sse2<ways>(src, count, dst, stride);
#elif defined(SIMMFORGE_HAVE_NEON)
    deinterleave_neon<ways>(src, count, dst, stride);
#else
    deinterleave_portable<ways>(src, count, dst, stride);
#endif
}

}  // namespace simmforge
