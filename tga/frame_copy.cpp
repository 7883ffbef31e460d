// frame_copy.cpp: the loaded frame's DIB rows stored into the host's buffer from
// the rows held in the frame pixel block, converted on the way where they differ.
#include "tga/frame_copy.h"

#include <cstddef>
#include <cstring>

#include "tga/unit_copy.h"

namespace {

// One held row's pixels in the DIB's pixel layout: moved as they are, or with
// the alpha byte of each pixel dropped.
void CopyHeldRow(const HELDROWS& held, const BYTE* pSrc, BYTE* lpDest) {
    if (held.cbHeldUnit == held.cbDibUnit) std::memcpy(lpDest, pSrc, std::size_t(held.cUnits) * held.cbDibUnit);
    else NarrowUnitsTo(held.cbDibUnit, pSrc, held.cUnits, lpDest);
}

}  // namespace

void CopyLoadedFrame(const HANDLERSTATE* pState, void* lpDest) {
    const HELDROWS& held = pState->held;
    auto* lpBits = static_cast<BYTE*>(lpDest);
    if (!held.fAsStored) {
        hmemcpy(lpBits, pState->lpFrameData, std::size_t(pState->cbFrameData));
        return;
    }
    std::size_t cbHeldRow = std::size_t(held.cUnits) * held.cbHeldUnit;
    std::size_t cbDibRow = std::size_t(held.cUnits) * held.cbDibUnit;
    for (LONG r = 0; r < held.cRows; ++r) {
        LONG iHeld = held.fTopDown ? held.cRows - 1 - r : r;
        BYTE* lpRow = lpBits + std::size_t(r) * held.cbStride;
        CopyHeldRow(held, pState->lpFrameData + std::size_t(iHeld) * cbHeldRow, lpRow);
        if (held.cbStride > cbDibRow) std::memset(lpRow + cbDibRow, 0, held.cbStride - cbDibRow);
    }
}
