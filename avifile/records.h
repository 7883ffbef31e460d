// records.h: what the two faces hand out and keep in the information records:
// copies of a record, values for optional out-parameters, and the frame size.
#ifndef TGASEQ_AVIFILE_RECORDS_H
#define TGASEQ_AVIFILE_RECORDS_H

#include "avifile/series.h"
#include "module/handler_state.h"
#include "platform/platform.h"

// The first lSize bytes of the record, never more than the record; nothing for
// a size of 0 or less.
template <typename RECORD>
HRESULT CopyRecordOut(RECORD* pOut, const RECORD& record, LONG lSize) {
    return CopyRecordBytes(pOut, &record, sizeof record, lSize);
}

// An out-parameter the caller may leave null.
inline void StoreIfWanted(LONG* plOut, LONG lValue) {
    if (plOut != nullptr) *plOut = lValue;
}

// The stream's frame rectangle: whole in the state record, the low 16 bits of
// each member in the 16-bit stream record.
inline void SetFrameRect(HANDLERSTATE& state, const FRAMERECT& rc) {
    state.rcFrame = rc;
    state.sinfo.rcFrame = RECT16{int16_t(rc.left), int16_t(rc.top), int16_t(rc.right), int16_t(rc.bottom)};
}

// The frame size of the current format goes into both records.
inline void ShowFrameSize(HANDLERSTATE& state) {
    state.finfo.dwWidth = DWORD(state.lpFormat->biWidth);
    state.finfo.dwHeight = DWORD(state.lpFormat->biHeight);
    SetFrameRect(state, FRAMERECT{0, 0, LONG(state.finfo.dwWidth), LONG(state.finfo.dwHeight)});
}

#endif  // TGASEQ_AVIFILE_RECORDS_H
