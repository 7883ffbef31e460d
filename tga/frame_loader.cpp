// frame_loader.cpp: the one-frame cache, opening a frame's file, and decoding a
// TGA file into the format block (header and palette) and the frame pixel block.
#include "tga/frame_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "naming/naming.h"
#include "tga/dib_size.h"
#include "tga/expand.h"
#include "tga/tga_format.h"
#include "tga/tga_rows.h"

namespace {

constexpr DWORD cbBitmapInfoHeader = sizeof(BITMAPINFOHEADER);
constexpr LONG cPaletteMax = 256;
constexpr BYTE bColorMapEntry24 = 24;
constexpr BYTE bColorMapEntry16 = 16;
constexpr BYTE bColorMapEntry15 = 15;
constexpr WORD wColorMapFieldMask = 0x1F;  // one 5-bit field of a 15/16-bit entry
constexpr int iColorMapGreenShift = 5;
constexpr int iColorMapRedShift = 10;
constexpr int iColorMapScale = 3;          // 0..31 becomes 0..248
constexpr BYTE bWhite = 0xFF;
constexpr WORD wBitCountWidened = 8;  // frames below this leave the loader widened
constexpr LONG cbLongMax = 0x7FFFFFFF;  // the most one memory file holds

// ---- blocks ---------------------------------------------------------------------

// Makes *plpBlock a locked moveable block of at least cbNeeded bytes. A block
// that is large enough is kept as it is; a smaller one is given up first.
template <typename T>
bool EnsureLockedBlock(T*& lpBlock, LONG& cbAlloc, DWORD cbNeeded) {
    if (lpBlock != nullptr && DWORD(cbAlloc) >= cbNeeded) return true;
    GlobalFreePtr(lpBlock);
    lpBlock = nullptr;
    cbAlloc = 0;
    HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, cbNeeded);
    if (hMem == nullptr) return false;
    lpBlock = static_cast<T*>(GlobalLock(hMem));
    cbAlloc = LONG(cbNeeded);
    return true;
}

// A fixed block for one decode, locked; null when none can be had.
BYTE* AllocScratchBlock(UINT uFlags, DWORD cb) {
    HGLOBAL hMem = GlobalAlloc(uFlags, cb);
    return hMem == nullptr ? nullptr : static_cast<BYTE*>(GlobalLock(hMem));
}

// ---- header and format ------------------------------------------------------------

void BuildBitmapInfoHeader(const TGAHEADER& hdr, const TGADEPTHINFO& depth, BITMAPINFOHEADER* pbih) {
    std::memset(pbih, 0, sizeof *pbih);
    pbih->biSize = cbBitmapInfoHeader;
    pbih->biWidth = LONG(hdr.wWidth);
    pbih->biHeight = LONG(hdr.wHeight);
    pbih->biPlanes = 1;
    pbih->biBitCount = depth.wBitCount;
    pbih->biCompression = BI_RGB;
}

// ---- palette ------------------------------------------------------------------------

// Moves past a colour map that no palette rule reads, so its bytes are never
// taken for pixels.
HRESULT SkipColorMap(const TGAHEADER& hdr, HMMIO hmmio) {
    if (hdr.bColorMapType == TGA_MAP_NONE) return S_OK;
    LONG cbMap = LONG(hdr.wColorMapLength) * ((LONG(hdr.bColorMapEntrySize) + 7) / 8);
    if (cbMap != 0 && mmioSeek(hmmio, cbMap, SEEK_CUR) == -1) return AVIERR_FILEREAD;
    return S_OK;
}

RGBQUAD DecodeColorMapEntry(const BYTE* pEntry, LONG cbEntry) {
    RGBQUAD rgb{};
    if (cbEntry == 3) {
        rgb.rgbBlue = pEntry[0];
        rgb.rgbGreen = pEntry[1];
        rgb.rgbRed = pEntry[2];
        return rgb;
    }
    WORD v = WORD(pEntry[0] | pEntry[1] << 8);
    rgb.rgbRed = BYTE(((v >> iColorMapRedShift) & wColorMapFieldMask) << iColorMapScale);
    rgb.rgbGreen = BYTE(((v >> iColorMapGreenShift) & wColorMapFieldMask) << iColorMapScale);
    rgb.rgbBlue = BYTE((v & wColorMapFieldMask) << iColorMapScale);
    return rgb;
}

// Reads the file's colour map into slots wColorMapFirst on; entries whose slot
// lies past the palette are read and dropped.
HRESULT ReadColorMap(const TGAHEADER& hdr, HMMIO hmmio, RGBQUAD* pPalette) {
    LONG cbEntry;
    if (hdr.bColorMapEntrySize == bColorMapEntry24) cbEntry = 3;
    else if (hdr.bColorMapEntrySize == bColorMapEntry15 || hdr.bColorMapEntrySize == bColorMapEntry16) cbEntry = 2;
    else return AVIERR_BADFORMAT;
    LONG cEntries = hdr.wColorMapLength;
    if (cEntries == 0) return S_OK;
    BYTE* lpMap = AllocScratchBlock(GMEM_FIXED | GMEM_ZEROINIT, DWORD(cEntries * cbEntry));
    if (lpMap == nullptr) return AVIERR_MEMORY;
    HRESULT hr = AVIERR_FILEREAD;
    if (ReadFull(hmmio, lpMap, cEntries * cbEntry)) {
        LONG cStored = std::clamp(cPaletteMax - LONG(hdr.wColorMapFirst), LONG(0), cEntries);
        for (LONG k = 0; k < cStored; ++k)
            pPalette[hdr.wColorMapFirst + k] = DecodeColorMapEntry(lpMap + k * cbEntry, cbEntry);
        hr = S_OK;
    }
    GlobalFreePtr(lpMap);
    return hr;
}

void FillGreyRamp(RGBQUAD* pPalette) {
    for (LONG i = 0; i < cPaletteMax; ++i) pPalette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
}

// The grey ramp: 8-bit files without a colour map, true-colour types at 8 bits,
// and grey-and-alpha files, whose grey bytes are levels whatever map they declare.
bool UsesGreyRamp(const TGAHEADER& hdr) {
    return hdr.bColorMapType == TGA_MAP_NONE || hdr.bImageType == TGA_TYPE_TRUECOLOR ||
           hdr.bImageType == TGA_TYPE_RLE_TRUECOLOR || IsTgaGreyAlpha(hdr);
}

// Fills every palette slot (reserved bytes and unfilled slots 0) and leaves the
// file at the first byte of pixel data.
HRESULT FillPalette(const TGAHEADER& hdr, const TGADEPTHINFO& depth, HMMIO hmmio, RGBQUAD* pPalette) {
    if (depth.cPaletteEntries == 0) return SkipColorMap(hdr, hmmio);
    std::memset(pPalette, 0, sizeof(RGBQUAD) * depth.cPaletteEntries);
    if (hdr.bPixelDepth == TGA_DEPTH_MONO) {
        pPalette[1] = RGBQUAD{bWhite, bWhite, bWhite, 0};
        return SkipColorMap(hdr, hmmio);
    }
    if (UsesGreyRamp(hdr)) {
        FillGreyRamp(pPalette);
        return SkipColorMap(hdr, hmmio);
    }
    return ReadColorMap(hdr, hmmio, pPalette);
}

// ---- pixel data ---------------------------------------------------------------------

// The fewest and the most bytes the pixel data can occupy. Raw rows are exact;
// a run-length row takes at least one packet per 128 units (one even with no
// units) and at most one packet per unit, its last one carrying 128 values.
struct PIXELBOUNDS {
    std::uint64_t cbMin;
    std::uint64_t cbMax;
};

PIXELBOUNDS MeasurePixelData(const TGAHEADER& hdr, const TGADEPTHINFO& depth) {
    std::uint64_t cUnits = std::uint64_t(CountTgaRowUnits(hdr));
    std::uint64_t cRows = hdr.wHeight;
    std::uint64_t cbUnit = depth.cbFileUnit;
    if (!IsTgaRunLength(hdr.bImageType)) return {cRows * cUnits * cbUnit, cRows * cUnits * cbUnit};
    std::uint64_t cUnitsOrOne = std::max<std::uint64_t>(cUnits, 1);
    std::uint64_t cPacketsMin = (cUnitsOrOne + cTgaPacketMax - 1) / cTgaPacketMax;
    std::uint64_t cbRowMax = (cUnitsOrOne - 1) * (1 + cbUnit) + 1 + cTgaPacketMax * cbUnit;
    return {cRows * cPacketsMin * (1 + cbUnit), cRows * cbRowMax};
}

// The bytes from the current position to the end of the file, from the file's
// 64-bit size: a frame followed by gigabytes reads as one with a short tail.
HRESULT MeasureRest(HMMIO hmmio, std::uint64_t* pcbRest) {
    LONG lPos = mmioSeek(hmmio, 0, SEEK_CUR);
    std::int64_t cbFile = 0;
    if (lPos == -1 || !mmioGetSize(hmmio, &cbFile)) return AVIERR_FILEREAD;
    *pcbRest = cbFile > lPos ? std::uint64_t(cbFile - lPos) : 0;
    return S_OK;
}

// Copies the next cb bytes of the disk file into a memory-file block and closes
// the disk file, whose place the block takes. Without a block the rows are read
// from the disk file instead, with the same result. The block needs no clearing:
// the read fills all of it, or the decode fails.
HRESULT SwitchToMemoryFile(HMMIO* phmmio, LONG cb, BYTE** plpMemFile) {
    if (cb == 0) return S_OK;
    BYTE* lpBlock = AllocScratchBlock(GMEM_FIXED, DWORD(cb));
    if (lpBlock == nullptr) return S_OK;
    *plpMemFile = lpBlock;
    if (!ReadFull(*phmmio, lpBlock, cb)) return AVIERR_FILEREAD;
    mmioClose(*phmmio, 0);
    *phmmio = nullptr;
    return S_OK;
}

// Decodes every row in the file's row order, each with decodeRow(lpRow), and
// mirrors it when the file stores rows right to left.
template <typename DECODEROW>
HRESULT DecodeRows(const TGAHEADER& hdr, BYTE* lpBits, DWORD cbStride, DECODEROW decodeRow) {
    ROWORDER order = TgaRowOrder(hdr, lpBits, cbStride);
    bool fMirror = (hdr.bDescriptor & TGA_RIGHTTOLEFT) != 0;
    for (LONG i = 0; i < order.cRows; ++i) {
        BYTE* lpRow = order.RowAt(i);
        if (decodeRow(lpRow) != S_OK) return AVIERR_FILEREAD;
        if (fMirror) MirrorRow(hdr, lpRow);
    }
    return S_OK;
}

// Rows decoded into DIB rows, from the memory-file block when there is one,
// else from the disk file.
HRESULT DecodeDibRows(const TGAHEADER& hdr, HMMIO hmmio, const BYTE* lpMemFile, LONG cbMemFile, BYTE* lpBits,
                      DWORD cbStride) {
    if (lpMemFile == nullptr)
        return DecodeRows(hdr, lpBits, cbStride, [&](BYTE* lpRow) { return ReadTgaRow(hdr, lpRow, hmmio); });
    const BYTE* pSrc = lpMemFile;
    const BYTE* pEnd = lpMemFile + cbMemFile;
    return DecodeRows(hdr, lpBits, cbStride, [&](BYTE* lpRow) { return DecodeTgaRow(hdr, lpRow, &pSrc, pEnd); });
}

// Sizes the pixel block for the frame, with room for cbHeld bytes of rows held
// as stored; a frame beyond 32-bit sizes is treated like a block that cannot be had.
HRESULT PrepareFrameBlock(HANDLERSTATE* pState, const BITMAPINFOHEADER& bih, bool fFits, DWORD cbHeld) {
    if (!fFits || !EnsureLockedBlock(pState->lpFrameData, pState->cbFrameDataAlloc, std::max(bih.biSizeImage, cbHeld))) {
        ReleaseFrameDataBlock(pState);
        return AVIERR_MEMORY;
    }
    pState->cbFrameData = LONG(bih.biSizeImage);
    return S_OK;
}

HRESULT PrepareFormatBlock(HANDLERSTATE* pState, DWORD cbFormat) {
    pState->cbFormat = LONG(cbFormat);
    if (EnsureLockedBlock(pState->lpFormat, pState->cbFormatAlloc, cbFormat)) return S_OK;
    pState->cbFormat = 0;
    return AVIERR_MEMORY;
}

// Raw pictures of 8 bits and more are held as their files store them when the
// rows fit one block; the others are decoded into DIB rows.
bool IsHeldAsStored(const TGAHEADER& hdr, std::uint64_t cbPixels) {
    return !IsTgaRunLength(hdr.bImageType) && hdr.bPixelDepth != TGA_DEPTH_MONO && cbPixels <= std::uint64_t(cbDibMax);
}

// The layout of a raw picture held as stored; marked as the DIB rows themselves
// when its rows are already those (bottom-up, same pixels, no padding).
HELDROWS DescribeStoredRows(const TGAHEADER& hdr, const TGADEPTHINFO& depth, DWORD cbStride) {
    HELDROWS held{1, (hdr.bDescriptor & TGA_TOPTOBOTTOM) != 0, depth.cbFileUnit, depth.cbDibUnit,
                  CountTgaRowUnits(hdr), LONG(hdr.wHeight), cbStride};
    if (!held.fTopDown && held.cbHeldUnit == held.cbDibUnit && DWORD(held.cUnits * held.cbHeldUnit) == cbStride)
        held.fAsStored = 0;
    return held;
}

// Reads a raw picture's rows as stored into the pixel block with one request
// (in 128 KiB pieces when the system's cache lacks them), then turns right-to-left
// rows around in place.
HRESULT ReadStoredRows(const TGAHEADER& hdr, const HELDROWS& held, HMMIO hmmio, BYTE* lpBits) {
    LONG cbRow = held.cUnits * held.cbHeldUnit;
    if (!ReadFull(hmmio, lpBits, cbRow * held.cRows)) return AVIERR_FILEREAD;
    if (hdr.bDescriptor & TGA_RIGHTTOLEFT)
        for (LONG i = 0; i < held.cRows; ++i) MirrorFileRow(hdr, lpBits + std::size_t(i) * std::size_t(cbRow));
    return S_OK;
}

// DIB rows into the pixel block, decoded from a memory-file block of cbMemFile
// bytes when one can be had (one read, where the rows would each be a request
// to the disk file), else from the disk file.
HRESULT DecodePixelData(const TGAHEADER& hdr, HMMIO* phmmio, BYTE** plpMemFile, DWORD cbStride, LONG cbMemFile,
                        BYTE* lpBits) {
    HRESULT hr = SwitchToMemoryFile(phmmio, cbMemFile, plpMemFile);
    if (hr != S_OK) return hr;
    return DecodeDibRows(hdr, *phmmio, *plpMemFile, cbMemFile, lpBits, cbStride);
}

// The pixels of a frame whose sizes fit, cbRest bytes of file left: held as
// stored, or decoded into DIB rows whose padding is then cleared. Pixels that
// cannot fit in what is left of the file fail before a block is asked for, so a
// tiny file never costs a huge allocation.
HRESULT LoadPixelData(HANDLERSTATE* pState, const TGAHEADER& hdr, const TGADEPTHINFO& depth, DWORD cbStride,
                      HMMIO* phmmio, BYTE** plpMemFile, std::uint64_t cbRest) {
    PIXELBOUNDS bounds = MeasurePixelData(hdr, depth);
    if (cbRest < bounds.cbMin) return AVIERR_FILEREAD;
    bool fStored = IsHeldAsStored(hdr, bounds.cbMin);
    HRESULT hr = PrepareFrameBlock(pState, *pState->lpFormat, true, fStored ? DWORD(bounds.cbMin) : 0);
    if (hr != S_OK) return hr;
    if (fStored) {
        pState->held = DescribeStoredRows(hdr, depth, cbStride);
        return ReadStoredRows(hdr, pState->held, *phmmio, pState->lpFrameData);
    }
    pState->held = HELDROWS{};
    // Only the bytes the pixels can take are ever read, however long the tail.
    // Raw rows too many for one memory file are read from the disk file.
    std::uint64_t cbPixelsMax = std::min({cbRest, bounds.cbMax, std::uint64_t(cbLongMax)});
    if (!IsTgaRunLength(hdr.bImageType) && bounds.cbMax > std::uint64_t(cbLongMax)) cbPixelsMax = 0;
    hr = DecodePixelData(hdr, phmmio, plpMemFile, cbStride, LONG(cbPixelsMax), pState->lpFrameData);
    if (hr == S_OK)
        ClearDibRowPadding(pState->lpFrameData, hdr.wHeight, cbStride, DWORD(CountTgaRowUnits(hdr)) * depth.cbDibUnit);
    return hr;
}

// The decode proper. *phmmio is closed and null once a memory-file block has
// taken its place; *plpMemFile receives that block. The caller closes and
// releases what is left.
HRESULT DecodeOpenTga(HANDLERSTATE* pState, HMMIO* phmmio, BYTE** plpMemFile) {
    TGAHEADER hdr;
    if (!ReadFull(*phmmio, &hdr, cbTgaHeader)) return AVIERR_FILEREAD;
    const TGADEPTHINFO* pDepth = FindTgaDepth(hdr);
    if (pDepth == nullptr) return AVIERR_BADFORMAT;
    BITMAPINFOHEADER bih;
    BuildBitmapInfoHeader(hdr, *pDepth, &bih);
    DWORD cbStride = 0;
    bool fFits = ComputeDibStride(bih.biWidth, bih.biBitCount, &cbStride) &&
                 ComputeDibImageSize(bih.biWidth, bih.biHeight, bih.biBitCount, &bih.biSizeImage);
    HRESULT hr = PrepareFormatBlock(pState, cbBitmapInfoHeader + sizeof(RGBQUAD) * pDepth->cPaletteEntries);
    if (hr != S_OK) return hr;
    if (mmioSeek(*phmmio, hdr.bIdLength, SEEK_CUR) == -1) return AVIERR_FILEREAD;
    std::memcpy(pState->lpFormat, &bih, sizeof bih);
    hr = FillPalette(hdr, *pDepth, *phmmio, reinterpret_cast<RGBQUAD*>(pState->lpFormat + 1));
    if (hr != S_OK) return hr;
    std::uint64_t cbRest = 0;
    hr = MeasureRest(*phmmio, &cbRest);
    if (hr != S_OK) return hr;
    // A frame beyond 32-bit sizes fails like a block that cannot be had.
    if (!fFits) return PrepareFrameBlock(pState, bih, false, 0);
    return LoadPixelData(pState, hdr, *pDepth, cbStride, phmmio, plpMemFile, cbRest);
}

// Opens a frame's file for reading with no message box for a missing file:
// others may read it meanwhile but not write it, or, when that is refused, the
// file is opened without a sharing request.
HMMIO OpenFrameFile(LPCSTR szName) {
    UINT uPrevMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMMIO hmmio = mmioOpen(szName, nullptr, MMIO_READ | MMIO_DENYWRITE);
    if (hmmio == nullptr) hmmio = mmioOpen(szName, nullptr, MMIO_READ);
    SetErrorMode(uPrevMode);
    return hmmio;
}

// Judges the first header bytes and rewinds the file.
HRESULT ProbeTga(HMMIO hmmio) {
    TGAHEADER hdr;
    if (!ReadFull(hmmio, &hdr, cbTgaHeaderProbe)) return AVIERR_FILEREAD;
    if (mmioSeek(hmmio, 0, SEEK_SET) == -1) return AVIERR_FILEREAD;
    if (!IsTgaColorMapType(hdr.bColorMapType) || !IsTgaImageType(hdr.bImageType)) return AVIERR_BADFORMAT;
    return S_OK;
}

HRESULT LoadFrameFile(HANDLERSTATE* pState, LONG lFrame) {
    char achName[cchNameMax];
    if (!FormatFrameName(pState->achTemplate, pState->lFirstFrame, lFrame, achName)) return AVIERR_FILEOPEN;
    HMMIO hmmio = OpenFrameFile(achName);
    if (hmmio == nullptr) return AVIERR_FILEOPEN;
    HRESULT hr = ProbeTga(hmmio);
    if (hr != S_OK) {
        mmioClose(hmmio, 0);
        return hr;
    }
    return DecodeTga(pState, hmmio);
}

}  // namespace

HRESULT DecodeTga(HANDLERSTATE* pState, HMMIO hmmio) {
    BYTE* lpMemFile = nullptr;
    HRESULT hr = DecodeOpenTga(pState, &hmmio, &lpMemFile);
    if (hmmio != nullptr) mmioClose(hmmio, 0);
    GlobalFreePtr(lpMemFile);
    return hr;
}

HRESULT LoadFrame(HANDLERSTATE* pState, LONG lFrame) {
    if (pState->lLoadedFrame != -1 && lFrame == pState->lLoadedFrame) return S_OK;
    pState->lLoadedFrame = -1;
    HRESULT hr = LoadFrameFile(pState, lFrame);
    if (hr != S_OK) return hr;
    if (pState->lpFormat->biBitCount < wBitCountWidened) {
        hr = ExpandTo8Bit(pState);
        if (hr != S_OK) return hr;
    }
    pState->lLoadedFrame = lFrame;
    return S_OK;
}
