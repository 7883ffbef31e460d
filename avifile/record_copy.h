// record_copy.h: handing out a copy of an information record: the first lSize
// bytes of it, never more than the record; nothing for a size of 0 or less.
#ifndef TGASEQ_AVIFILE_RECORD_COPY_H
#define TGASEQ_AVIFILE_RECORD_COPY_H

#include "platform/platform.h"

template <typename RECORD>
HRESULT CopyRecordOut(RECORD* pOut, const RECORD& record, LONG lSize) {
    if (lSize <= 0) return S_OK;
    if (pOut == nullptr) return AVIERR_BADPARAM;
    hmemcpy(pOut, &record, std::size_t(lSize < LONG(sizeof record) ? lSize : LONG(sizeof record)));
    return S_OK;
}

#endif  // TGASEQ_AVIFILE_RECORD_COPY_H
