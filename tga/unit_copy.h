// unit_copy.h: the copy loops behind the row decoder and the frame copy: 32-bit
// values narrowed to 24 bits, grey and alpha to grey, one value repeated through
// a run, bytes moved, in wide stores.
#ifndef TGASEQ_TGA_UNIT_COPY_H
#define TGASEQ_TGA_UNIT_COPY_H

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"

// How far past their last unit the loose copies below may read their source
// and store into their destination. Callers use them only where that many
// bytes beyond are theirs to read and to overwrite.
constexpr LONG cbLooseSlack = 32;

// Stores the first three bytes of each of cUnits 4-byte values at lpDest: the
// alpha byte dropped. Nothing is read or stored past the last unit.
void NarrowUnits(const BYTE* pSrc, LONG cUnits, BYTE* lpDest);

// NarrowUnits that may read and store up to cbLooseSlack bytes too many.
void NarrowUnitsLoose(const BYTE* pSrc, LONG cUnits, BYTE* lpDest);

// Stores the first byte of each of cUnits 2-byte values at lpDest: the grey
// level kept, the alpha byte dropped. Nothing is read or stored past the last unit.
void NarrowGreyUnits(const BYTE* pSrc, LONG cUnits, BYTE* lpDest);

// Stores the first cbDibUnit bytes (1: a grey level, 3: a colour) of each of
// cUnits wider values at lpDest: NarrowGreyUnits or NarrowUnits.
void NarrowUnitsTo(LONG cbDibUnit, const BYTE* pSrc, LONG cUnits, BYTE* lpDest);

// ---- inline loose copies (the per-packet work of run-length rows) ---------------

namespace unitcopy {

// Stores the 16 bytes lo, hi (in memory order) at lpDest.
inline void StoreWords(BYTE* lpDest, std::uint64_t lo, std::uint64_t hi) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lpDest), _mm_set_epi64x(std::int64_t(hi), std::int64_t(lo)));
#else
    std::memcpy(lpDest, &lo, 8);
    std::memcpy(lpDest + 8, &hi, 8);
#endif
}

// The cbUnit-byte value v repeated through a word in memory order, starting
// with its byte k.
template <LONG cbUnit>
constexpr std::uint64_t RepeatedFrom(std::uint64_t v, LONG k) {
    constexpr std::uint64_t uRepeat = cbUnit == 1 ? 0x0101010101010101u
                                    : cbUnit == 2 ? 0x0001000100010001u : 0x0001000001000001u;
    constexpr std::uint64_t uMask = (std::uint64_t(1) << (8 * cbUnit)) - 1;
    std::uint64_t w = (((v >> (8 * k)) | (v << (8 * (cbUnit - k)))) & uMask) * uRepeat;
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

}  // namespace unitcopy

// Moves cb bytes in 16-byte steps: up to 15 bytes too many may be read and stored.
inline void CopyBytesLoose(BYTE* lpDest, const BYTE* pSrc, LONG cb) {
    for (LONG off = 0; off < cb; off += 16) std::memcpy(lpDest + off, pSrc + off, 16);
}

// Stores the cbUnit-byte value at pValue (cbUnit 1, 2 or 3) cStore times from
// lpDest on, in 16-byte steps: up to 15 bytes too many may be stored. Three
// 16-byte patterns make up 16 units of 3 bytes; one serves the other sizes.
template <LONG cbUnit>
inline void FillUnitsLoose(BYTE* lpDest, const BYTE* pValue, LONG cStore) {
    using unitcopy::RepeatedFrom;
    std::uint64_t v = pValue[0];
    if constexpr (cbUnit >= 2) v |= std::uint64_t(pValue[1]) << 8;
    if constexpr (cbUnit == 3) v |= std::uint64_t(pValue[2]) << 16;
    LONG cb = cStore * cbUnit;
    if constexpr (cbUnit == 3) {
        // Words at byte offsets 0, 8, ..., 40 start on unit bytes 0, 2, 1, 0, 2, 1.
        std::uint64_t w0 = RepeatedFrom<3>(v, 0), w1 = RepeatedFrom<3>(v, 1), w2 = RepeatedFrom<3>(v, 2);
        for (LONG off = 0; off < cb; off += 48) {
            unitcopy::StoreWords(lpDest + off, w0, w2);
            if (off + 16 >= cb) break;
            unitcopy::StoreWords(lpDest + off + 16, w1, w0);
            if (off + 32 >= cb) break;
            unitcopy::StoreWords(lpDest + off + 32, w2, w1);
        }
    } else {
        std::uint64_t w = RepeatedFrom<cbUnit>(v, 0);
        for (LONG off = 0; off < cb; off += 16) unitcopy::StoreWords(lpDest + off, w, w);
    }
}

#endif  // TGASEQ_TGA_UNIT_COPY_H
