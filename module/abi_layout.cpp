// abi_layout.cpp: the records and interface objects laid out exactly as hosts
// expect them: sizes and field offsets checked when the module is built.
#include <cstddef>

#include "module/cavifile.h"

static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data4) == 8);
static_assert(sizeof(RECT16) == 8);
static_assert(sizeof(RGBQUAD) == 4 && offsetof(RGBQUAD, rgbRed) == 2);

static_assert(sizeof(AVIFILEINFO) == 108);
static_assert(offsetof(AVIFILEINFO, dwCaps) == 8 && offsetof(AVIFILEINFO, dwSuggestedBufferSize) == 16);
static_assert(offsetof(AVIFILEINFO, dwWidth) == 20 && offsetof(AVIFILEINFO, dwScale) == 28);
static_assert(offsetof(AVIFILEINFO, dwLength) == 36 && offsetof(AVIFILEINFO, szFileType) == 44);

static_assert(sizeof(AVISTREAMINFO) == 132);
static_assert(offsetof(AVISTREAMINFO, wPriority) == 16 && offsetof(AVISTREAMINFO, dwScale) == 20);
static_assert(offsetof(AVISTREAMINFO, dwLength) == 32 && offsetof(AVISTREAMINFO, dwSuggestedBufferSize) == 40);
static_assert(offsetof(AVISTREAMINFO, dwSampleSize) == 48 && offsetof(AVISTREAMINFO, rcFrame) == 52);
static_assert(offsetof(AVISTREAMINFO, dwEditCount) == 60 && offsetof(AVISTREAMINFO, szName) == 68);

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biPlanes) == 12 && offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20 && offsetof(BITMAPINFOHEADER, biClrUsed) == 32);

// An interface pointer points at an object whose first member is its table.
static_assert(sizeof(IUnknown) == sizeof(void*) && sizeof(IAVIStream) == sizeof(void*));
static_assert(std::atomic<REFCOUNT>::is_always_lock_free);
