// frame_copy.cpp: the loaded frame's DIB rows stored into the host's buffer from
// the rows held in the frame pixel block, converted on the way where they differ.
#include "tga/frame_copy.h"

#include <cstddef>
#include <cstring>

#include "tga/tga_rows.h"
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
    ROWORDER order{lpBits, held.cbStride, held.cRows, held.fTopDown != 0};
    for (LONG i = 0; i < held.cRows; ++i) {
        BYTE* lpRow = order.RowAt(i);
        CopyHeldRow(held, pState->lpFrameData + std::size_t(i) * cbHeldRow, lpRow);
        if (held.cbStride > cbDibRow) std::memset(lpRow + cbDibRow, 0, held.cbStride - cbDibRow);
    }
}
