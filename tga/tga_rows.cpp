// tga_rows.cpp: the row decoder (raw rows, run and raw packets) over an open
// file or over bytes in memory, and the row mirror, for every accepted pixel depth.
#include "tga/tga_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "tga/tga_format.h"
#include "tga/unit_copy.h"

namespace {

constexpr LONG cbPacketMax = cTgaPacketMax * cbTgaUnitMax;
constexpr LONG cbWord = 8;                  // the word the fill loops store
constexpr LONG cbWideFill = 48;             // a fill's wide step: 16 units of 3 bytes, 24 of 2

// ---- storing units --------------------------------------------------------------

// The first cbWideFill bytes of a cbUnit-byte value repeated: six words, each
// starting on the value's byte that falls at its offset.
template <LONG cbUnit>
void BuildFillPattern(const BYTE* pValue, BYTE* pPattern) {
    static_assert(cbWideFill == 6 * cbWord);
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t v = pValue[0] | std::uint64_t(pValue[1]) << 8;
        if constexpr (cbUnit == 3) v |= std::uint64_t(pValue[2]) << 16;
        using unitcopy::RepeatedFrom;
        const std::uint64_t aw[6] = {RepeatedFrom<cbUnit>(v, 0),       RepeatedFrom<cbUnit>(v, 8 % cbUnit),
                                     RepeatedFrom<cbUnit>(v, 16 % cbUnit), RepeatedFrom<cbUnit>(v, 24 % cbUnit),
                                     RepeatedFrom<cbUnit>(v, 32 % cbUnit), RepeatedFrom<cbUnit>(v, 40 % cbUnit)};
        std::memcpy(pPattern, aw, sizeof aw);
    } else {
        for (LONG k = 0; k < cbWideFill; ++k) pPattern[k] = pValue[k % cbUnit];
    }
}

// Stores the cbUnit-byte value pValue cStore times from lpDest on. Long fills
// go out 48 bytes (whole units of 2 or 3 bytes) at a time in three 16-byte
// stores, the rest several units to a word; nothing is stored past the last unit.
template <LONG cbUnit>
void FillUnitsOf(BYTE* lpDest, const BYTE* pValue, LONG cStore) {
    constexpr LONG cbStep = cbWord / cbUnit * cbUnit;
    static_assert(cbWideFill % cbUnit == 0 && cbWideFill % cbWord == 0);
    BYTE abPattern[cbWideFill];
    BuildFillPattern<cbUnit>(pValue, abPattern);
    LONG cb = cStore * cbUnit, off = 0;
    for (; off + cbWideFill <= cb; off += cbWideFill) {
        std::memcpy(lpDest + off, abPattern, 16);
        std::memcpy(lpDest + off + 16, abPattern + 16, 16);
        std::memcpy(lpDest + off + 32, abPattern + 32, 16);
    }
    for (; off + cbWord <= cb; off += cbStep) std::memcpy(lpDest + off, abPattern, cbWord);
    for (; off < cb; off += cbUnit) std::memcpy(lpDest + off, pValue, cbUnit);
}

void FillUnits(BYTE* lpDest, const BYTE* pValue, LONG cStore, LONG cbUnit) {
    if (cbUnit == 1) std::memset(lpDest, pValue[0], std::size_t(cStore));
    else if (cbUnit == 2) FillUnitsOf<2>(lpDest, pValue, cStore);
    else FillUnitsOf<3>(lpDest, pValue, cStore);
}

// ---- where the bytes come from ------------------------------------------------------

// The open file: each piece of the row's data is one read request.
struct FILESOURCE {
    HMMIO hmmio;
    BYTE abBuffer[cbPacketMax];

    // Moves cb bytes straight to lpDest; a short read leaves what came there.
    bool ReadInto(BYTE* lpDest, LONG cb) { return ReadFull(hmmio, lpDest, cb); }
    // Makes the next cb bytes (at most a packet's) available at *ppData.
    bool Fetch(LONG cb, const BYTE** ppData) {
        *ppData = abBuffer;
        return ReadFull(hmmio, abBuffer, cb);
    }
};

// Bytes in memory standing for the file: pieces are taken where they lie. Data
// ending early behave like a short read of a memory file: what there was is
// moved, and the position is the end.
struct MEMORYSOURCE {
    const BYTE* pSrc;
    const BYTE* pEnd;

    bool ReadInto(BYTE* lpDest, LONG cb) {
        LONG cbMoved = std::min(cb, LONG(pEnd - pSrc));
        if (cbMoved > 0) std::memcpy(lpDest, pSrc, std::size_t(cbMoved));
        pSrc += cbMoved;
        return cbMoved == cb;
    }
    bool Fetch(LONG cb, const BYTE** ppData) {
        if (pEnd - pSrc < cb) {
            pSrc = pEnd;
            return false;
        }
        *ppData = pSrc;
        pSrc += cb;
        return true;
    }
};

// ---- one row ----------------------------------------------------------------------------

// Takes cUnits values and stores the first cStore of them at lpDest. Values of
// the same layout in file and row go straight into the row.
template <typename SOURCE>
bool DecodeUnits(const TGADEPTHINFO& depth, SOURCE& src, LONG cUnits, LONG cStore, BYTE* lpDest) {
    const BYTE* pData = nullptr;
    if (depth.cbFileUnit == depth.cbDibUnit)
        return src.ReadInto(lpDest, cStore * depth.cbFileUnit) && src.Fetch((cUnits - cStore) * depth.cbFileUnit, &pData);
    if (!src.Fetch(cUnits * depth.cbFileUnit, &pData)) return false;
    NarrowUnitsTo(depth.cbDibUnit, pData, cStore, lpDest);
    return true;
}

// A raw row: one request straight into the row, or packet-sized pieces when an
// alpha byte has to be dropped.
template <typename SOURCE>
HRESULT DecodeRawRow(const TGADEPTHINFO& depth, LONG cUnits, BYTE* lpRow, SOURCE& src) {
    if (depth.cbFileUnit == depth.cbDibUnit)
        return src.ReadInto(lpRow, cUnits * depth.cbFileUnit) ? S_OK : AVIERR_FILEREAD;
    for (LONG iUnit = 0; iUnit < cUnits; iUnit += cTgaPacketMax) {
        LONG cChunk = std::min(cTgaPacketMax, cUnits - iUnit);
        if (!DecodeUnits(depth, src, cChunk, cChunk, lpRow + iUnit * depth.cbDibUnit)) return AVIERR_FILEREAD;
    }
    return S_OK;
}

// One run packet: a single value stored cStore times.
template <typename SOURCE>
bool DecodeRunPacket(const TGADEPTHINFO& depth, SOURCE& src, LONG cStore, BYTE* lpDest) {
    const BYTE* pValue = nullptr;
    if (!src.Fetch(depth.cbFileUnit, &pValue)) return false;
    FillUnits(lpDest, pValue, cStore, depth.cbDibUnit);
    return true;
}

template <typename SOURCE>
HRESULT DecodeRunLengthRow(const TGADEPTHINFO& depth, LONG cUnits, BYTE* lpRow, SOURCE& src) {
    LONG cCovered = 0;
    do {
        const BYTE* pPacket = nullptr;
        if (!src.Fetch(1, &pPacket)) return AVIERR_FILEREAD;
        BYTE bPacket = *pPacket;
        LONG cCount = (bPacket & TGA_PACKET_COUNT) + 1;
        LONG cStore = std::min(cCount, cUnits - cCovered);
        BYTE* lpDest = lpRow + cCovered * depth.cbDibUnit;
        bool fRead = (bPacket & TGA_PACKET_RUN) ? DecodeRunPacket(depth, src, cStore, lpDest)
                                                : DecodeUnits(depth, src, cCount, cStore, lpDest);
        if (!fRead) return AVIERR_FILEREAD;
        cCovered += cStore;
    } while (cCovered < cUnits);
    return S_OK;
}

// ---- run-length rows in memory -------------------------------------------------------

// A packet whose reads and stores, slack of the loose copies included, stay
// inside the data and inside the row is decoded by the loose copies, one
// fixed-size step after another; the others, near the end of the row or of the
// data, by the exact ones above, with the same result.
template <LONG cbFile, LONG cbDib>
HRESULT DecodeRunLengthRowLoose(const TGADEPTHINFO& depth, LONG cUnits, BYTE* lpRow, MEMORYSOURCE& src) {
    BYTE* lpDest = lpRow;
    BYTE* const lpRowEnd = lpRow + std::size_t(cUnits) * cbDib;
    LONG cLeft = cUnits;
    do {
        if (src.pSrc == src.pEnd) return AVIERR_FILEREAD;
        BYTE bPacket = *src.pSrc++;
        bool fRun = (bPacket & TGA_PACKET_RUN) != 0;
        LONG cCount = (bPacket & TGA_PACKET_COUNT) + 1;
        LONG cStore = std::min(cCount, cLeft);
        LONG cbData = fRun ? cbFile : cCount * cbFile;
        bool fLoose = lpRowEnd - lpDest >= cStore * cbDib + cbLooseSlack && src.pEnd - src.pSrc >= cbData + cbLooseSlack;
        if (!fLoose) {
            bool fRead = fRun ? DecodeRunPacket(depth, src, cStore, lpDest) : DecodeUnits(depth, src, cCount, cStore, lpDest);
            if (!fRead) return AVIERR_FILEREAD;
        } else {
            if (fRun) FillUnitsLoose<cbDib>(lpDest, src.pSrc, cStore);
            else if constexpr (cbFile == cbDib) CopyBytesLoose(lpDest, src.pSrc, cStore * cbDib);
            else NarrowUnitsLoose(src.pSrc, cStore, lpDest);
            src.pSrc += cbData;
        }
        lpDest += cStore * cbDib;
        cLeft -= cStore;
    } while (cLeft > 0);
    return S_OK;
}

// The loose decoders by unit sizes in the file and in the row.
struct LOOSEDECODER {
    BYTE cbFileUnit;
    BYTE cbDibUnit;
    HRESULT (*pfnDecode)(const TGADEPTHINFO&, LONG, BYTE*, MEMORYSOURCE&);
};
constexpr LOOSEDECODER g_aLooseDecoders[] = {
    {1, 1, DecodeRunLengthRowLoose<1, 1>},
    {2, 2, DecodeRunLengthRowLoose<2, 2>},
    {3, 3, DecodeRunLengthRowLoose<3, 3>},
    {4, 3, DecodeRunLengthRowLoose<4, 3>},
};

// Bytes in memory take the loose decoder of their unit sizes; units without one,
// and the open file, the exact decoder.
HRESULT DecodeRunLengthRowFrom(const TGADEPTHINFO& depth, LONG cUnits, BYTE* lpRow, MEMORYSOURCE& src) {
    for (const LOOSEDECODER& decoder : g_aLooseDecoders)
        if (decoder.cbFileUnit == depth.cbFileUnit && decoder.cbDibUnit == depth.cbDibUnit)
            return decoder.pfnDecode(depth, cUnits, lpRow, src);
    return DecodeRunLengthRow(depth, cUnits, lpRow, src);
}

HRESULT DecodeRunLengthRowFrom(const TGADEPTHINFO& depth, LONG cUnits, BYTE* lpRow, FILESOURCE& src) {
    return DecodeRunLengthRow(depth, cUnits, lpRow, src);
}

template <typename SOURCE>
HRESULT DecodeRow(const TGAHEADER& hdr, BYTE* lpRow, SOURCE& src) {
    const TGADEPTHINFO* pDepth = FindTgaDepth(hdr);
    if (!IsTgaImageType(hdr.bImageType) || pDepth == nullptr) return AVIERR_BADFORMAT;
    LONG cUnits = CountTgaRowUnits(hdr);
    if (IsTgaRunLength(hdr.bImageType)) return DecodeRunLengthRowFrom(*pDepth, cUnits, lpRow, src);
    return DecodeRawRow(*pDepth, cUnits, lpRow, src);
}

// ---- mirroring ---------------------------------------------------------------------------

constexpr std::array<BYTE, 256> MakeBitReversal() {
    std::array<BYTE, 256> ab{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1 << bit)) r |= 0x80 >> bit;
        ab[std::size_t(v)] = BYTE(r);
    }
    return ab;
}
constexpr std::array<BYTE, 256> g_abBitReversal = MakeBitReversal();

// Reverses a packed 1-bit row of cPixels pixels: the row's bit order reversed,
// then shifted left so the unused low bits of the last byte are unused again.
void MirrorPackedRow(BYTE* lpRow, LONG cPixels) {
    LONG cb = (cPixels + 7) / 8;
    std::reverse(lpRow, lpRow + cb);
    for (LONG i = 0; i < cb; ++i) lpRow[i] = g_abBitReversal[lpRow[i]];
    int cPad = int(cb * 8 - cPixels);
    if (cPad == 0) return;
    for (LONG i = 0; i < cb; ++i) {
        BYTE bNext = i + 1 < cb ? BYTE(lpRow[i + 1] >> (8 - cPad)) : 0;
        lpRow[i] = BYTE(lpRow[i] << cPad) | bNext;
    }
}

template <LONG cbUnit>
void SwapUnits(BYTE* lpRow, LONG cUnits) {
    for (LONG i = 0, j = cUnits - 1; i < j; ++i, --j) {
        BYTE abUnit[cbUnit];
        std::memcpy(abUnit, lpRow + i * cbUnit, cbUnit);
        std::memcpy(lpRow + i * cbUnit, lpRow + j * cbUnit, cbUnit);
        std::memcpy(lpRow + j * cbUnit, abUnit, cbUnit);
    }
}

void MirrorUnits(BYTE* lpRow, LONG cUnits, LONG cbUnit) {
    if (cbUnit == 1) std::reverse(lpRow, lpRow + cUnits);
    else if (cbUnit == 2) SwapUnits<2>(lpRow, cUnits);
    else if (cbUnit == 3) SwapUnits<3>(lpRow, cUnits);
    else SwapUnits<4>(lpRow, cUnits);
}

// Reverses lpRow in units of cbUnit bytes; 1-bit rows bit by bit.
void MirrorRowOf(const TGAHEADER& hdr, BYTE* lpRow, LONG cbUnit) {
    if (hdr.bPixelDepth == TGA_DEPTH_MONO) MirrorPackedRow(lpRow, hdr.wWidth);
    else MirrorUnits(lpRow, CountTgaRowUnits(hdr), cbUnit);
}

}  // namespace

bool ReadFull(HMMIO hmmio, void* pch, LONG cb) { return cb == 0 || mmioRead(hmmio, pch, cb) == cb; }

HRESULT ReadTgaRow(const TGAHEADER& hdr, BYTE* lpRow, HMMIO hmmio) {
    FILESOURCE src;
    src.hmmio = hmmio;
    return DecodeRow(hdr, lpRow, src);
}

HRESULT DecodeTgaRow(const TGAHEADER& hdr, BYTE* lpRow, const BYTE** ppSrc, const BYTE* pEnd) {
    MEMORYSOURCE src{*ppSrc, pEnd};
    HRESULT hr = DecodeRow(hdr, lpRow, src);
    *ppSrc = src.pSrc;
    return hr;
}

HRESULT MirrorRow(const TGAHEADER& hdr, BYTE* lpRow) {
    const TGADEPTHINFO* pDepth = FindTgaDepth(hdr);
    if (pDepth != nullptr) MirrorRowOf(hdr, lpRow, pDepth->cbDibUnit);
    return S_OK;
}

void MirrorFileRow(const TGAHEADER& hdr, BYTE* lpRow) {
    const TGADEPTHINFO* pDepth = FindTgaDepth(hdr);
    if (pDepth != nullptr) MirrorRowOf(hdr, lpRow, pDepth->cbFileUnit);
}
