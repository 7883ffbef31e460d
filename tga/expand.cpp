// expand.cpp: in-place widening of packed 1-, 2- and 4-bit DIB rows to 8 bits,
// working from the end of the block so no source byte is overwritten unread.
#include "tga/expand.h"

#include <cstdint>

#include "tga/dib_size.h"

namespace {

constexpr WORD wBitCount8 = 8;

bool IsPackedBitCount(WORD wBitCount) { return wBitCount == 1 || wBitCount == 2 || wBitCount == 4; }

// Grows the locked frame pixel block to at least cbNeeded bytes, new bytes zero.
bool GrowFrameBlock(HANDLERSTATE* pState, DWORD cbNeeded) {
    if (DWORD(pState->cbFrameDataAlloc) >= cbNeeded) return true;
    HGLOBAL hMem = GlobalHandle(pState->lpFrameData);
    if (hMem == nullptr) {
        hMem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbNeeded);
        if (hMem == nullptr) return false;
    } else {
        GlobalUnlock(hMem);
        HGLOBAL hNew = GlobalReAlloc(hMem, cbNeeded, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (hNew == nullptr) {
            pState->lpFrameData = static_cast<BYTE*>(GlobalLock(hMem));
            return false;
        }
        hMem = hNew;
    }
    pState->lpFrameData = static_cast<BYTE*>(GlobalLock(hMem));
    pState->cbFrameDataAlloc = LONG(cbNeeded);
    return true;
}

// Widens the rows from the last byte of the last row backwards: each pixel's
// byte lies at or after its source byte, and every byte still to be read
// lies before the bytes being stored.
void WidenRows(BYTE* lpBits, LONG lWidth, LONG lHeight, WORD wBitCount, DWORD cbSrcStride, DWORD cbDstStride) {
    LONG cbSrcRow = LONG((std::uint64_t(lWidth) * wBitCount + 7) / 8);
    LONG cPerByte = 8 / wBitCount;
    BYTE bMask = BYTE(0xFF << (8 - wBitCount));
    for (LONG r = lHeight - 1; r >= 0; --r) {
        const BYTE* pSrc = lpBits + std::size_t(r) * cbSrcStride;
        BYTE* pDst = lpBits + std::size_t(r) * cbDstStride;
        for (LONG i = cbSrcRow - 1; i >= 0; --i) {
            BYTE v = pSrc[i];
            for (LONG k = 0; k < cPerByte; ++k) {
                LONG x = i * cPerByte + k;
                if (x >= lWidth) break;
                pDst[x] = BYTE((v & bMask) >> (8 - wBitCount));
                v = BYTE(v << wBitCount);
            }
        }
    }
}

}  // namespace

HRESULT ExpandTo8Bit(HANDLERSTATE* pState) {
    BITMAPINFOHEADER* pbih = pState->lpFormat;
    WORD wBitCount = pbih->biBitCount;
    if (!IsPackedBitCount(wBitCount)) return AVIERR_BADFORMAT;
    DWORD cbSrcStride = 0, cbDstStride = 0, cbImage = 0;
    if (!ComputeDibStride(pbih->biWidth, wBitCount, &cbSrcStride) ||
        !ComputeDibStride(pbih->biWidth, wBitCount8, &cbDstStride) ||
        !ComputeDibImageSize(pbih->biWidth, pbih->biHeight, wBitCount8, &cbImage))
        return AVIERR_MEMORY;
    if (!GrowFrameBlock(pState, cbImage)) return AVIERR_MEMORY;
    pbih->biBitCount = wBitCount8;
    if (pbih->biClrUsed == 0) pbih->biClrUsed = DWORD(1) << wBitCount;
    pbih->biClrImportant = 0;
    pbih->biSizeImage = cbImage;
    pState->cbFrameData = LONG(cbImage);
    if (cbImage == 0) return S_OK;
    WidenRows(pState->lpFrameData, pbih->biWidth, pbih->biHeight, wBitCount, cbSrcStride, cbDstStride);
    ClearDibRowPadding(pState->lpFrameData, pbih->biHeight, cbDstStride, DWORD(pbih->biWidth));
    return S_OK;
}
