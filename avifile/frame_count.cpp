// frame_count.cpp: counting the frames of a series from one listing of its
// folder; a number the listing lacks is asked about by name before it ends the
// series. On network storage this costs a few requests in all instead of a
// probe per frame.
#include "avifile/frame_count.h"

#include <algorithm>

namespace {

constexpr DWORD cListedFirst = 1024;  // numbers the block first holds

// Frame numbers of the series' reach that the listing found, in a block that grows.
struct LISTEDFRAMES {
    const FRAMETEMPLATE* pTemplate;
    DWORD lFirst;       // numbers outside lFirst .. lLast cannot be frames of the series
    DWORD lLast;
    HGLOBAL hNumbers;   // fixed block, null until the first number
    DWORD* alNumbers;   // its locked address
    DWORD cNumbers;
    DWORD cAlloc;
};

bool GrowListedFrames(LISTEDFRAMES& listed) {
    DWORD cNew = listed.cAlloc == 0 ? cListedFirst : listed.cAlloc * 2;
    if (cNew > 0xFFFFFFFFu / sizeof(DWORD)) return false;
    DWORD cb = cNew * DWORD(sizeof(DWORD));
    if (listed.hNumbers != nullptr) GlobalUnlock(listed.hNumbers);
    HGLOBAL hNew = listed.hNumbers == nullptr ? GlobalAlloc(GMEM_FIXED, cb)
                                              : GlobalReAlloc(listed.hNumbers, cb, GMEM_FIXED);
    if (hNew != nullptr) {
        listed.hNumbers = hNew;
        listed.cAlloc = cNew;
    }
    // On failure the old block stays, with the numbers kept so far.
    if (listed.hNumbers != nullptr) listed.alNumbers = static_cast<DWORD*>(GlobalLock(listed.hNumbers));
    return hNew != nullptr;
}

// Keeps one listed name's number when it numbers a frame of the series. Ends
// the listing when no memory is left: the numbers kept so far stand.
bool KeepListedFrame(LPVOID lpContext, LPCSTR pchMiddle, int cchMiddle) {
    LISTEDFRAMES& listed = *static_cast<LISTEDFRAMES*>(lpContext);
    DWORD lNumber = 0;
    if (!ParseFrameNumber(*listed.pTemplate, pchMiddle, cchMiddle, &lNumber)) return true;
    if (lNumber < listed.lFirst || lNumber > listed.lLast) return true;
    if (listed.cNumbers == listed.cAlloc && !GrowListedFrames(listed)) return false;
    listed.alNumbers[listed.cNumbers++] = lNumber;
    return true;
}

// One pass over the series' folder, the numbers found sorted. A name without
// a digit field numbers one frame at most, which one probe settles as well.
void ListFrames(const HANDLERSTATE& state, LISTEDFRAMES* pListed) {
    *pListed = LISTEDFRAMES{&state.achTemplate, state.lFirstFrame, state.lFirstFrame + state.lMaxFrame,
                            nullptr, nullptr, 0, 0};
    if (state.achTemplate.cDigits == 0) return;
    char achSuffix[cchNameMax];
    FormatFrameSuffix(state.achTemplate, achSuffix);
    ListMatchingFiles(state.achTemplate.achPrefix, achSuffix, KeepListedFrame, pListed);
    std::sort(pListed->alNumbers, pListed->alNumbers + pListed->cNumbers);
}

// Whether the listing found lNumber; *piNext moves up the sorted numbers as
// the count does.
bool IsListed(const LISTEDFRAMES& listed, DWORD lNumber, DWORD* piNext) {
    while (*piNext < listed.cNumbers && listed.alNumbers[*piNext] < lNumber) ++*piNext;
    return *piNext < listed.cNumbers && listed.alNumbers[*piNext] == lNumber;
}

// A frame file the listing lacks, asked about once by name: a file system that
// matches names without regard to case, or a folder that cannot be listed,
// still finds it.
bool ProbeFrameFile(LPCSTR szName) {
    OFSTRUCT of;
    return OpenFile(szName, &of, OF_EXIST | OF_SHARE_DENY_NONE) != HFILE_ERROR;
}

}  // namespace

DWORD CountFrames(const HANDLERSTATE& state) {
    UINT uPrevMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    LISTEDFRAMES listed;
    ListFrames(state, &listed);
    DWORD count = 0, iNext = 0;
    char achName[cchNameMax];
    do {
        if (!FormatFrameName(state.achTemplate, state.lFirstFrame, LONG(count), achName)) break;
        if (!IsListed(listed, state.lFirstFrame + count, &iNext) && !ProbeFrameFile(achName)) break;
        ++count;
    } while (count <= state.lMaxFrame);
    GlobalFreePtr(listed.alNumbers);
    SetErrorMode(uPrevMode);
    return count;
}
