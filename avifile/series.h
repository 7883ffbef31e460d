// series.h: the operations on a series that both forms' faces call (open,
// information, stream creation, a frame's format and pixels, the format of
// frames to come, writing), and the handler state record's life. Declared with
// fixed-width types only, so that faces built on the system's own headers can
// include it; each form converts its records at its own boundary.
#ifndef TGASEQ_AVIFILE_SERIES_H
#define TGASEQ_AVIFILE_SERIES_H

#include <cstddef>
#include <cstdint>

struct HANDLERSTATE;

// What the file information record says, in no form's layout.
struct SERIESFILEINFO {
    std::uint32_t dwMaxBytesPerSec, dwFlags, dwCaps, dwStreams, dwSuggestedBufferSize;
    std::uint32_t dwWidth, dwHeight, dwScale, dwRate, dwLength, dwEditCount;
    char szFileType[64];  // UTF-8, zero-terminated
};

// What the stream information record says, in no form's layout: the frame
// rectangle at full width, the name as the handler's bytes (UTF-8).
struct SERIESSTREAMINFO {
    std::uint32_t fccType, fccHandler, dwFlags, dwCaps;
    std::uint16_t wPriority, wLanguage;
    std::uint32_t dwScale, dwRate, dwStart, dwLength, dwInitialFrames, dwSuggestedBufferSize, dwQuality,
        dwSampleSize;
    std::int32_t rcFrame[4];  // left, top, right, bottom
    std::uint32_t dwEditCount, dwFormatChangeCount;
    char szName[64];
};

// A state record in its empty state, from the ordinary heap, or null; and its
// release with every block it holds.
HANDLERSTATE* NewHandlerState();
void DeleteHandlerState(HANDLERSTATE* pState);

// The module whose string resources hold the display texts (the Windows form
// records its own module handle when it loads).
void RecordModuleInstance(void* hModule);

// The first lSize bytes of a record of cbRecord bytes into pOut, never more than
// the record; nothing for a size of 0 or less; AVIERR_BADPARAM for no pOut.
std::int32_t CopyRecordBytes(void* pOut, const void* pRecord, std::size_t cbRecord, std::int32_t lSize);

// Every result below is an HRESULT of the 16-bit generation (tgaseq.h).

// Opens szFile (the handler's bytes: UTF-8) in mode uMode (OF_ flags).
std::int32_t OpenSeries(HANDLERSTATE* pState, const char* szFile, std::uint16_t uMode);
void DescribeSeriesFile(const HANDLERSTATE* pState, SERIESFILEINFO* pInfo);
void DescribeSeriesStream(const HANDLERSTATE* pState, SERIESSTREAMINFO* pInfo);
// Whether GetStream may hand out the stream for fccType and lParam.
std::int32_t CheckStreamRequest(const HANDLERSTATE* pState, std::uint32_t fccType, std::int32_t lParam);
// Makes the stream of a created series from the host's record. fStreamOut says
// whether the host gave a place for the stream; pInfo may be null.
std::int32_t CreateSeriesStream(HANDLERSTATE* pState, bool fStreamOut, const SERIESSTREAMINFO* pInfo);
std::int32_t FindSeriesSample(const HANDLERSTATE* pState, std::int32_t lPos);
std::int32_t ReadSeriesFormat(HANDLERSTATE* pState, std::int32_t lPos, void* lpFormat, std::int32_t* lpcbFormat);
std::int32_t ReadSeriesFrame(HANDLERSTATE* pState, std::int32_t lStart, void* lpBuffer, std::int32_t cbBuffer,
                             std::int32_t* plBytes, std::int32_t* plSamples);
std::int32_t SetSeriesFormat(HANDLERSTATE* pState, const void* lpFormat, std::int32_t cbFormat);
std::int32_t WriteSeriesFrame(HANDLERSTATE* pState, std::int32_t lStart, std::int32_t lSamples, const void* lpBuffer,
                              std::int32_t cbBuffer, std::uint32_t dwFlags, std::int32_t* plSampWritten,
                              std::int32_t* plBytesWritten);

#endif  // TGASEQ_AVIFILE_SERIES_H
