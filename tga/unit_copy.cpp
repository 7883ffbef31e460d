// unit_copy.cpp: narrowing 32-bit values to 24 bits: eight values to a step with
// AVX2 where the processor has it (chosen once), four to a step in words
// elsewhere; and grey-and-alpha values to their grey bytes.
#include "tga/unit_copy.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TGASEQ_UNIT_COPY_AVX2 1
#endif

namespace {

// Four values (16 bytes) become 12: one 8-byte and one 4-byte store.
void NarrowFour(const BYTE* pSrc, BYTE* lpDest) {
    std::uint64_t a, b;
    std::memcpy(&a, pSrc, 8);
    std::memcpy(&b, pSrc + 8, 8);
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t lo = (a & 0xFFFFFF) | ((a >> 8) & 0xFFFFFF000000) | (b << 48);
        std::uint32_t hi = std::uint32_t(((b >> 16) & 0xFF) | ((b >> 24) & 0xFFFFFF00));
        std::memcpy(lpDest, &lo, 8);
        std::memcpy(lpDest + 8, &hi, 4);
    } else {
        for (int k = 0; k < 4; ++k) std::memcpy(lpDest + 3 * k, pSrc + 4 * k, 3);
    }
}

// Values from iFirst on, in words: four to a step while whole steps fit (all
// steps when fLoose), then one by one.
void NarrowWords(const BYTE* pSrc, LONG iFirst, LONG cUnits, BYTE* lpDest, bool fLoose) {
    LONG i = iFirst;
    for (; fLoose ? i < cUnits : i + 4 <= cUnits; i += 4) NarrowFour(pSrc + 4 * i, lpDest + 3 * i);
    for (; i < cUnits; ++i) std::memcpy(lpDest + 3 * i, pSrc + 4 * i, 3);
}

#if defined(TGASEQ_UNIT_COPY_AVX2)
// Eight values (32 bytes) to a step: each 16-byte lane packs its four values
// into its first 12 bytes, the two lanes are joined, and 32 bytes are stored
// of which the first 24 count. Exact calls stop while a whole store still lands
// inside the destination; the words finish.
__attribute__((target("avx2"))) void NarrowAvx2(const BYTE* pSrc, LONG cUnits, BYTE* lpDest, bool fLoose) {
    const __m256i shuffle = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    LONG i = 0;
    for (; fLoose ? i < cUnits : i + 11 <= cUnits; i += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pSrc + 4 * i));
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, shuffle), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lpDest + 3 * i), v);
    }
    NarrowWords(pSrc, i, cUnits, lpDest, false);
}

bool HasAvx2() {
    static const bool fAvx2 = __builtin_cpu_supports("avx2");
    return fAvx2;
}
#endif

void Narrow(const BYTE* pSrc, LONG cUnits, BYTE* lpDest, bool fLoose) {
#if defined(TGASEQ_UNIT_COPY_AVX2)
    if (HasAvx2()) return NarrowAvx2(pSrc, cUnits, lpDest, fLoose);
#endif
    NarrowWords(pSrc, 0, cUnits, lpDest, fLoose);
}

}  // namespace

void NarrowUnits(const BYTE* pSrc, LONG cUnits, BYTE* lpDest) { Narrow(pSrc, cUnits, lpDest, false); }

void NarrowUnitsLoose(const BYTE* pSrc, LONG cUnits, BYTE* lpDest) { Narrow(pSrc, cUnits, lpDest, true); }

void NarrowGreyUnits(const BYTE* pSrc, LONG cUnits, BYTE* lpDest) {
    for (LONG i = 0; i < cUnits; ++i) lpDest[i] = pSrc[2 * i];
}

void NarrowUnitsTo(LONG cbDibUnit, const BYTE* pSrc, LONG cUnits, BYTE* lpDest) {
    if (cbDibUnit == 1) NarrowGreyUnits(pSrc, cUnits, lpDest);
    else NarrowUnits(pSrc, cUnits, lpDest);
}
