// frame_writer.cpp: one frame of 8-, 16- or 24-bit DIB rows written as an
// uncompressed TGA file, replacing the frame's file whole or not at all.
#include "tga/frame_writer.h"

#include <climits>
#include <cstdint>

#include "naming/naming.h"
#include "tga/dib_size.h"
#include "tga/tga_layout.h"

namespace {

constexpr LONG cbBitmapInfoHeader = sizeof(BITMAPINFOHEADER);
constexpr LONG cbRgbQuad = sizeof(RGBQUAD);
constexpr LONG cbColorMapEntry = 3;         // blue, green, red
constexpr BYTE bColorMapEntryBits = 24;     // bits of one written colour-map entry
constexpr WORD cPaletteEntriesMax = 256;    // palette of an 8-bit DIB
constexpr std::int64_t cTgaDimensionMax = 65535;  // the 16-bit width and height fields
constexpr char kTgaExtension[] = "TGA";
constexpr int cchTgaExtension = sizeof kTgaExtension - 1;

bool IsWritableBitCount(WORD wBitCount) { return wBitCount == 8 || wBitCount == 16 || wBitCount == 24; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The name's last three characters read TGA, ASCII letters of either case.
bool HasTgaExtension(LPCSTR szName) {
    int cch = 0;
    while (szName[cch] != '\0') ++cch;
    if (cch < cchTgaExtension) return false;
    for (int i = 0; i < cchTgaExtension; ++i)
        if (UpperAscii(szName[cch - cchTgaExtension + i]) != kTgaExtension[i]) return false;
    return true;
}

// Colour-map entries of an 8-bit format: biClrUsed, or a full palette when it is
// 0. The format block must hold every entry the header will state.
HRESULT CountColorMapEntries(const HANDLERSTATE* pState, WORD* pcEntries) {
    DWORD cEntries = pState->lpFormat->biClrUsed == 0 ? cPaletteEntriesMax : pState->lpFormat->biClrUsed;
    if (cEntries > cPaletteEntriesMax) return AVIERR_BADFORMAT;
    if (std::int64_t(pState->cbFormat) < std::int64_t(cbBitmapInfoHeader) + std::int64_t(cEntries) * cbRgbQuad)
        return AVIERR_BADFORMAT;
    *pcEntries = WORD(cEntries);
    return S_OK;
}

TGAHEADER BuildTgaHeader(const BITMAPINFOHEADER& bi, const TGAFRAMELAYOUT& layout) {
    bool fMapped = bi.biBitCount == 8;
    TGAHEADER hdr{};
    hdr.bColorMapType = fMapped ? TGA_MAP_PRESENT : TGA_MAP_NONE;
    hdr.bImageType = fMapped ? TGA_TYPE_MAPPED : TGA_TYPE_TRUECOLOR;
    hdr.wColorMapLength = layout.cColorMapEntries;
    hdr.bColorMapEntrySize = fMapped ? bColorMapEntryBits : 0;
    hdr.wWidth = WORD(bi.biWidth);
    hdr.wHeight = WORD(layout.cRows);
    hdr.bPixelDepth = BYTE(bi.biBitCount);
    hdr.bDescriptor = layout.fTopDown ? TGA_TOPTOBOTTOM : 0;
    return hdr;
}

// The palette's blue, green and red bytes, entry by entry; returns the bytes they take.
LONG BuildColorMap(const HANDLERSTATE* pState, WORD cEntries, BYTE* abMap) {
    const RGBQUAD* pPalette =
        reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(pState->lpFormat) + cbBitmapInfoHeader);
    for (WORD i = 0; i < cEntries; ++i) {
        abMap[i * cbColorMapEntry + 0] = pPalette[i].rgbBlue;
        abMap[i * cbColorMapEntry + 1] = pPalette[i].rgbGreen;
        abMap[i * cbColorMapEntry + 2] = pPalette[i].rgbRed;
    }
    return LONG(cEntries) * cbColorMapEntry;
}

constexpr LONG cSegmentsPerRequest = 256;  // pieces gathered into one write request

// The pieces of the file, gathered into as few write requests as they allow:
// a whole file of rows without padding goes out in one.
struct GATHEREDWRITE {
    HMMIO hmmio;
    LONG cSegments;
    LONG cch;
    MMIOSEGMENT aSegments[cSegmentsPerRequest];

    // Adds the cb bytes at pch, first sending what is gathered when they
    // would not fit in the same request.
    bool Add(const void* pch, LONG cb) {
        if ((cSegments == cSegmentsPerRequest || cb > LONG_MAX - cch) && !Send()) return false;
        aSegments[cSegments++] = MMIOSEGMENT{pch, cb};
        cch += cb;
        return true;
    }
    bool Send() {
        bool ok = cSegments == 0 || mmioWritev(hmmio, aSegments, cSegments) == cch;
        cSegments = 0;
        cch = 0;
        return ok;
    }
};

// Rows in buffer order, each without its padding. Rows without padding lie
// back to back in the buffer and make one piece.
bool AddRows(GATHEREDWRITE* pWrite, const void* lpBuffer, const TGAFRAMELAYOUT& layout) {
    const BYTE* pRow = static_cast<const BYTE*>(lpBuffer);
    if (layout.cbStride == layout.cbRow) return pWrite->Add(pRow, LONG(layout.cbRowsNeeded));
    for (DWORD i = 0; i < layout.cRows; ++i, pRow += layout.cbStride)
        if (!pWrite->Add(pRow, LONG(layout.cbRow))) return false;
    return true;
}

// The header, colour map and rows of the frame, in the layout already worked out.
HRESULT WriteTgaLayout(const HANDLERSTATE* pState, const TGAFRAMELAYOUT& layout, HMMIO hmmio, const void* lpBuffer) {
    TGAHEADER hdr = BuildTgaHeader(*pState->lpFormat, layout);
    BYTE abMap[cPaletteEntriesMax * cbColorMapEntry];
    LONG cbMap = layout.cColorMapEntries > 0 ? BuildColorMap(pState, layout.cColorMapEntries, abMap) : 0;
    GATHEREDWRITE write{hmmio, 0, 0, {}};
    bool ok = write.Add(&hdr, cbTgaHeader) && write.Add(abMap, cbMap) && AddRows(&write, lpBuffer, layout) && write.Send();
    return ok ? S_OK : AVIERR_FILEWRITE;
}

// Writes the frame as the new contents of szName, which take the name only once
// every byte is written; on any failure szName keeps whatever it held (but for a
// frame written in place, in a folder that refuses new files).
HRESULT ReplaceFrameFile(const HANDLERSTATE* pState, const TGAFRAMELAYOUT& layout, LPCSTR szName,
                         const void* lpBuffer) {
    HMMIO hmmio = nullptr;
    HREPLACE hReplace = mmioBeginReplace(szName, &hmmio);
    if (hReplace == nullptr) return AVIERR_FILEOPEN;
    HRESULT hr = WriteTgaLayout(pState, layout, hmmio, lpBuffer);
    if (hr == S_OK && mmioFlush(hmmio, 0) != 0) hr = AVIERR_FILEWRITE;
    UINT uEnd = mmioEndReplace(hReplace, hr == S_OK);
    if (hr == S_OK && uEnd != 0) hr = uEnd == MMIOERR_CANNOTWRITE ? AVIERR_FILEWRITE : AVIERR_FILEOPEN;
    return hr;
}

}  // namespace

HRESULT ComputeTgaLayout(const HANDLERSTATE* pState, TGAFRAMELAYOUT* pLayout) {
    const BITMAPINFOHEADER* pbi = pState->lpFormat;
    if (pbi == nullptr || pState->cbFormat < cbBitmapInfoHeader) return AVIERR_BADFORMAT;
    if (pbi->biCompression != BI_RGB || !IsWritableBitCount(pbi->biBitCount)) return AVIERR_BADFORMAT;
    std::int64_t cRows = pbi->biHeight < 0 ? -std::int64_t(pbi->biHeight) : std::int64_t(pbi->biHeight);
    if (pbi->biWidth < 0 || pbi->biWidth > cTgaDimensionMax || cRows > cTgaDimensionMax) return AVIERR_BADFORMAT;

    TGAFRAMELAYOUT layout{};
    if (pbi->biBitCount == 8) {
        HRESULT hr = CountColorMapEntries(pState, &layout.cColorMapEntries);
        if (hr != S_OK) return hr;
    }
    DWORD cbImage = 0;
    if (!ComputeDibStride(pbi->biWidth, pbi->biBitCount, &layout.cbStride) ||
        !ComputeDibImageSize(pbi->biWidth, LONG(cRows), pbi->biBitCount, &cbImage))
        return AVIERR_MEMORY;
    layout.cbRow = DWORD(pbi->biWidth) * (pbi->biBitCount / 8);
    layout.cRows = DWORD(cRows);
    layout.cbRowsNeeded = cRows == 0 ? 0 : (layout.cRows - 1) * layout.cbStride + layout.cbRow;
    layout.fTopDown = pbi->biHeight < 0;
    *pLayout = layout;
    return S_OK;
}

HRESULT WriteFrame(HANDLERSTATE* pState, LONG n, const void* lpBuffer, LONG cbBuffer) {
    // The pixels held for frame n stop matching its file; the next read loads it anew.
    if (pState->lLoadedFrame == n) pState->lLoadedFrame = -1;

    char achName[cchNameMax];
    if (!FormatFrameName(pState->achTemplate, pState->lFirstFrame, n, achName)) return AVIERR_FILEWRITE;
    if (!HasTgaExtension(achName)) return AVIERR_BADFORMAT;
    TGAFRAMELAYOUT layout;
    HRESULT hr = ComputeTgaLayout(pState, &layout);
    if (hr != S_OK) return hr;
    if (lpBuffer == nullptr || cbBuffer < 0 || DWORD(cbBuffer) < layout.cbRowsNeeded) return AVIERR_BADPARAM;
    return ReplaceFrameFile(pState, layout, achName, lpBuffer);
}

HRESULT WriteTga(const HANDLERSTATE* pState, HMMIO hmmio, const void* lpBuffer) {
    TGAFRAMELAYOUT layout;
    HRESULT hr = ComputeTgaLayout(pState, &layout);
    return hr == S_OK ? WriteTgaLayout(pState, layout, hmmio, lpBuffer) : hr;
}
