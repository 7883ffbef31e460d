// host_records.h: what the host tests ask of an open handler object again and
// again: its video stream and both information records, each call expected to
// succeed. (module_host.h stays free of GoogleTest for the benchmarks and tools.)
#ifndef TGASEQ_TESTS_HOST_HOST_RECORDS_H
#define TGASEQ_TESTS_HOST_HOST_RECORDS_H

#include <gtest/gtest.h>

#include <cstring>

#include "host/module_host.h"

// The first video stream of the file.
inline ComPtr<IAVIStream> VideoStreamOf(IAVIFile* file) {
    ComPtr<IAVIStream> stream;
    EXPECT_EQ(file->GetStream(stream.outTyped(), streamtypeVIDEO, 0), S_OK);
    return stream;
}

// The records are read over 0xEE bytes, so a field the module leaves unwritten shows.
inline AVIFILEINFO FileInfoOf(IAVIFile* file) {
    AVIFILEINFO fi;
    std::memset(&fi, 0xEE, sizeof fi);
    EXPECT_EQ(file->Info(&fi, sizeof fi), S_OK);
    return fi;
}

inline AVISTREAMINFO StreamInfoOf(IAVIStream* stream) {
    AVISTREAMINFO si;
    std::memset(&si, 0xEE, sizeof si);
    EXPECT_EQ(stream->Info(&si, sizeof si), S_OK);
    return si;
}

#endif  // TGASEQ_TESTS_HOST_HOST_RECORDS_H
