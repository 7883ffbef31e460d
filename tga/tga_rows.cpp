// tga_rows.cpp: the row decoder (raw rows, run and raw packets) and the row
// mirror, for every accepted pixel depth.
#include "tga/tga_rows.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tga/tga_format.h"

namespace {

constexpr LONG cbPacketMax = cTgaPacketMax * cbTgaUnitMax;

bool ReadFull(HMMIO hmmio, void* pch, LONG cb) { return cb == 0 || mmioRead(hmmio, pch, cb) == cb; }

// Copies cUnits values from the file layout at pSrc to the DIB layout at lpDest:
// unchanged, or without the alpha byte of a 32-bit pixel.
void StoreUnits(const TGADEPTHINFO& depth, const BYTE* pSrc, LONG cUnits, BYTE* lpDest) {
    if (depth.cbFileUnit == depth.cbDibUnit) {
        std::memcpy(lpDest, pSrc, std::size_t(cUnits) * depth.cbDibUnit);
        return;
    }
    for (LONG i = 0; i < cUnits; ++i)
        std::memcpy(lpDest + i * depth.cbDibUnit, pSrc + i * depth.cbFileUnit, depth.cbDibUnit);
}

// Reads cUnits values and stores the first cStore of them at lpDest. Values of
// the same layout in file and row go straight into the row.
bool ReadUnits(const TGADEPTHINFO& depth, HMMIO hmmio, LONG cUnits, LONG cStore, BYTE* lpDest) {
    BYTE abPacket[cbPacketMax];
    if (depth.cbFileUnit == depth.cbDibUnit) {
        LONG cbSurplus = (cUnits - cStore) * depth.cbFileUnit;
        return ReadFull(hmmio, lpDest, cStore * depth.cbFileUnit) && ReadFull(hmmio, abPacket, cbSurplus);
    }
    if (!ReadFull(hmmio, abPacket, cUnits * depth.cbFileUnit)) return false;
    StoreUnits(depth, abPacket, cStore, lpDest);
    return true;
}

// A raw row: one request straight into the row, or through a packet-sized
// buffer in chunks when the alpha byte has to be dropped.
HRESULT ReadRawRow(const TGADEPTHINFO& depth, LONG cUnits, BYTE* lpRow, HMMIO hmmio) {
    if (depth.cbFileUnit == depth.cbDibUnit)
        return ReadFull(hmmio, lpRow, cUnits * depth.cbFileUnit) ? S_OK : AVIERR_FILEREAD;
    for (LONG iUnit = 0; iUnit < cUnits; iUnit += cTgaPacketMax) {
        LONG cChunk = std::min(cTgaPacketMax, cUnits - iUnit);
        if (!ReadUnits(depth, hmmio, cChunk, cChunk, lpRow + iUnit * depth.cbDibUnit)) return AVIERR_FILEREAD;
    }
    return S_OK;
}

// One run packet: a single value stored cStore times.
bool ReadRunPacket(const TGADEPTHINFO& depth, HMMIO hmmio, LONG cStore, BYTE* lpDest) {
    BYTE abValue[cbTgaUnitMax];
    if (!ReadFull(hmmio, abValue, depth.cbFileUnit)) return false;
    if (depth.cbDibUnit == 1) {
        std::memset(lpDest, abValue[0], std::size_t(cStore));
        return true;
    }
    for (LONG i = 0; i < cStore; ++i) std::memcpy(lpDest + i * depth.cbDibUnit, abValue, depth.cbDibUnit);
    return true;
}

HRESULT ReadRunLengthRow(const TGADEPTHINFO& depth, LONG cUnits, BYTE* lpRow, HMMIO hmmio) {
    LONG cCovered = 0;
    do {
        BYTE bPacket;
        if (!ReadFull(hmmio, &bPacket, 1)) return AVIERR_FILEREAD;
        LONG cCount = (bPacket & TGA_PACKET_COUNT) + 1;
        LONG cStore = std::min(cCount, cUnits - cCovered);
        BYTE* lpDest = lpRow + cCovered * depth.cbDibUnit;
        bool fRead = (bPacket & TGA_PACKET_RUN) ? ReadRunPacket(depth, hmmio, cStore, lpDest)
                                                : ReadUnits(depth, hmmio, cCount, cStore, lpDest);
        if (!fRead) return AVIERR_FILEREAD;
        cCovered += cStore;
    } while (cCovered < cUnits);
    return S_OK;
}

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

void MirrorUnits(BYTE* lpRow, LONG cUnits, LONG cbUnit) {
    for (LONG i = 0, j = cUnits - 1; i < j; ++i, --j)
        std::swap_ranges(lpRow + i * cbUnit, lpRow + (i + 1) * cbUnit, lpRow + j * cbUnit);
}

}  // namespace

HRESULT ReadTgaRow(const TGAHEADER& hdr, BYTE* lpRow, HMMIO hmmio) {
    const TGADEPTHINFO* pDepth = FindTgaDepth(hdr.bPixelDepth);
    if (!IsTgaImageType(hdr.bImageType) || pDepth == nullptr) return AVIERR_BADFORMAT;
    LONG cUnits = CountTgaRowUnits(hdr);
    if (IsTgaRunLength(hdr.bImageType)) return ReadRunLengthRow(*pDepth, cUnits, lpRow, hmmio);
    return ReadRawRow(*pDepth, cUnits, lpRow, hmmio);
}

HRESULT MirrorRow(const TGAHEADER& hdr, BYTE* lpRow) {
    const TGADEPTHINFO* pDepth = FindTgaDepth(hdr.bPixelDepth);
    if (pDepth == nullptr) return S_OK;
    if (hdr.bPixelDepth == TGA_DEPTH_MONO) MirrorPackedRow(lpRow, hdr.wWidth);
    else MirrorUnits(lpRow, CountTgaRowUnits(hdr), pDepth->cbDibUnit);
    return S_OK;
}
