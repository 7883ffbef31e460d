// records32.h: the Windows form's records (AVIFILEINFOW, AVISTREAMINFOW) filled
// from the series' description and back, and the form's LONG out-parameters
// seen as the operations' 32-bit ones.
#ifndef TGASEQ_AVIFILE_RECORDS32_H
#define TGASEQ_AVIFILE_RECORDS32_H

#include <windows.h>
#include <vfw.h>

#include <cstdint>
#include <cstring>

#include "avifile/series.h"
#include "platform/wide_names.h"

static_assert(sizeof(WCHAR) == sizeof(char16_t) && sizeof(LONG) == sizeof(std::int32_t));

// A host's LONG in/out parameter handed to an operation as an int32_t: its value
// goes in, and whatever the operation left comes back when the call ends.
class LongParam {
public:
    explicit LongParam(LONG* pl) : m_pl(pl), m_l(pl != nullptr ? std::int32_t(*pl) : 0) {}
    ~LongParam() {
        if (m_pl != nullptr) *m_pl = LONG(m_l);
    }
    LongParam(const LongParam&) = delete;
    LongParam& operator=(const LongParam&) = delete;
    std::int32_t* get() { return m_pl != nullptr ? &m_l : nullptr; }

private:
    LONG* m_pl;
    std::int32_t m_l;
};

// UTF-8 text of the handler into a record's WCHAR field; empty when it is not
// such text. A fixed field of n bytes widens into at most n - 1 units.
template <std::size_t N>
void WidenText(const char (&achText)[N], WCHAR (&achWide)[N]) {
    char achTerminated[N + 1];
    std::memcpy(achTerminated, achText, N);
    achTerminated[N] = '\0';
    if (WidenNarrowName(achTerminated, reinterpret_cast<char16_t*>(achWide), int(N)) < 0) achWide[0] = 0;
}

inline AVIFILEINFOW WideFileInfo(const SERIESFILEINFO& in) {
    AVIFILEINFOW fi{};
    fi.dwMaxBytesPerSec = in.dwMaxBytesPerSec;
    fi.dwFlags = in.dwFlags;
    fi.dwCaps = in.dwCaps;
    fi.dwStreams = in.dwStreams;
    fi.dwSuggestedBufferSize = in.dwSuggestedBufferSize;
    fi.dwWidth = in.dwWidth;
    fi.dwHeight = in.dwHeight;
    fi.dwScale = in.dwScale;
    fi.dwRate = in.dwRate;
    fi.dwLength = in.dwLength;
    fi.dwEditCount = in.dwEditCount;
    WidenText(in.szFileType, fi.szFileType);
    return fi;
}

inline AVISTREAMINFOW WideStreamInfo(const SERIESSTREAMINFO& in) {
    AVISTREAMINFOW si{};
    si.fccType = in.fccType;
    si.fccHandler = in.fccHandler;
    si.dwFlags = in.dwFlags;
    si.dwCaps = in.dwCaps;
    si.wPriority = in.wPriority;
    si.wLanguage = in.wLanguage;
    si.dwScale = in.dwScale;
    si.dwRate = in.dwRate;
    si.dwStart = in.dwStart;
    si.dwLength = in.dwLength;
    si.dwInitialFrames = in.dwInitialFrames;
    si.dwSuggestedBufferSize = in.dwSuggestedBufferSize;
    si.dwQuality = in.dwQuality;
    si.dwSampleSize = in.dwSampleSize;
    si.rcFrame = RECT{in.rcFrame[0], in.rcFrame[1], in.rcFrame[2], in.rcFrame[3]};
    si.dwEditCount = in.dwEditCount;
    si.dwFormatChangeCount = in.dwFormatChangeCount;
    WidenText(in.szName, si.szName);
    return si;
}

// The host's wide stream record as the series' description: the name is cut
// at a character boundary to what 63 bytes of UTF-8 hold.
inline SERIESSTREAMINFO NarrowStreamInfo(const AVISTREAMINFOW& si) {
    SERIESSTREAMINFO out{};
    out.fccType = si.fccType;
    out.fccHandler = si.fccHandler;
    out.dwFlags = si.dwFlags;
    out.dwCaps = si.dwCaps;
    out.wPriority = si.wPriority;
    out.wLanguage = si.wLanguage;
    out.dwScale = si.dwScale;
    out.dwRate = si.dwRate;
    out.dwStart = si.dwStart;
    out.dwLength = si.dwLength;
    out.dwInitialFrames = si.dwInitialFrames;
    out.dwSuggestedBufferSize = si.dwSuggestedBufferSize;
    out.dwQuality = si.dwQuality;
    out.dwSampleSize = si.dwSampleSize;
    out.rcFrame[0] = si.rcFrame.left;
    out.rcFrame[1] = si.rcFrame.top;
    out.rcFrame[2] = si.rcFrame.right;
    out.rcFrame[3] = si.rcFrame.bottom;
    out.dwEditCount = si.dwEditCount;
    out.dwFormatChangeCount = si.dwFormatChangeCount;
    int cchName = 0;
    while (cchName < int(sizeof si.szName / sizeof si.szName[0]) && si.szName[cchName] != 0) ++cchName;
    NarrowWideText(reinterpret_cast<const char16_t*>(si.szName), cchName, out.szName, int(sizeof out.szName));
    return out;
}

// The first lSize bytes of a wide record for the host.
template <typename RECORD>
HRESULT CopyWideRecordOut(RECORD* pOut, const RECORD& record, LONG lSize) {
    return HRESULT(CopyRecordBytes(pOut, &record, sizeof record, lSize));
}

#endif  // TGASEQ_AVIFILE_RECORDS32_H
