// read_host_test.cpp: opening a series and reading it through the loaded
// module's tables: frame counting, both information records, the stream, and
// the format and pixels of frames.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "host/module_host.h"
#include "host/series_fixture.h"

namespace {

using tgatest::Bytes;

class ReadSeries : public ::testing::Test {
protected:
    // SHOT0010.TGA .. SHOT0014.TGA, 24-bit; SHOT0010 is 7 x 5, the rest 4 x 3.
    void MakeSeries(std::initializer_list<int> numbers) {
        for (int n : numbers)
            tgatest::WriteFileBytes(dir.File(NumberedName("SHOT", 4, n, ".TGA")),
                                    n == 10 ? TrueColourTga(7, 5, n) : TrueColourTga(4, 3, n));
    }
    ComPtr<IAVIFile> OpenSeries(const std::string& name, HRESULT want = S_OK) {
        ComPtr<IAVIFile> file = NewHandler();
        EXPECT_EQ(file->Open(dir.File(name).c_str(), OF_READ), want) << name;
        return file;
    }
    TempFolder dir;
};

TEST_F(ReadSeries, OpenReportsTheSeriesInBothRecords) {
    MakeSeries({10, 11, 12, 13, 14});
    ComPtr<IAVIFile> file = OpenSeries("SHOT0010.TGA");
    AVIFILEINFO fi = FileInfoOf(file.get());
    EXPECT_EQ(fi.dwMaxBytesPerSec, 0u);
    EXPECT_EQ(fi.dwFlags, 0u);
    EXPECT_EQ(fi.dwCaps, AVIFILECAPS_CANREAD | AVIFILECAPS_CANWRITE | AVIFILECAPS_ALLKEYFRAMES);
    EXPECT_EQ(fi.dwStreams, 1u);
    EXPECT_EQ(fi.dwSuggestedBufferSize, 5u * 24);  // stride 24 for 7 pixels of 3 bytes
    EXPECT_EQ(fi.dwWidth, 7u);
    EXPECT_EQ(fi.dwHeight, 5u);
    EXPECT_EQ(fi.dwScale, 1u);
    EXPECT_EQ(fi.dwRate, 15u);
    EXPECT_EQ(fi.dwLength, 5u);
    EXPECT_EQ(fi.dwEditCount, 0u);
    EXPECT_STREQ(fi.szFileType, "TGA Sequence");

    ComPtr<IAVIStream> stream = VideoStreamOf(file.get());
    AVISTREAMINFO si = StreamInfoOf(stream.get());
    EXPECT_EQ(si.fccType, streamtypeVIDEO);
    EXPECT_EQ(si.fccHandler, 0u);
    EXPECT_EQ(si.dwFlags, AVISTREAMINFO_FORMATCHANGES);
    EXPECT_EQ(si.dwCaps, 0u);
    EXPECT_EQ(si.wPriority, 0);
    EXPECT_EQ(si.wLanguage, 0);
    EXPECT_EQ(si.dwScale, 1u);
    EXPECT_EQ(si.dwRate, 15u);
    EXPECT_EQ(si.dwStart, 0u);
    EXPECT_EQ(si.dwLength, 5u);
    EXPECT_EQ(si.dwInitialFrames, 0u);
    EXPECT_EQ(si.dwSuggestedBufferSize, 120u);
    EXPECT_EQ(si.dwQuality, 0u);
    EXPECT_EQ(si.dwSampleSize, 0u);
    EXPECT_EQ(si.rcFrame.left, 0);
    EXPECT_EQ(si.rcFrame.top, 0);
    EXPECT_EQ(si.rcFrame.right, 7);
    EXPECT_EQ(si.rcFrame.bottom, 5);
    EXPECT_EQ(si.dwEditCount, 0u);
    EXPECT_EQ(si.dwFormatChangeCount, 0u);
    EXPECT_STREQ(si.szName, "TGA frames starting with SHOT0010.TGA");
}

TEST_F(ReadSeries, DisplayNameIsCutToItsField) {
    std::string name = std::string(70, 'n') + "01.tga";
    tgatest::WriteFileBytes(dir.File(name), TrueColourTga(2, 2, 1));
    ComPtr<IAVIFile> file = OpenSeries(name);
    AVISTREAMINFO si = StreamInfoOf(VideoStreamOf(file.get()).get());
    std::string want = "TGA frames starting with " + name;
    EXPECT_EQ(std::string(si.szName), want.substr(0, 63));
}

struct CountCase {
    std::vector<int> present;
    const char* opened;
    DWORD count;
};

TEST_F(ReadSeries, CountStopsAtTheFirstGapAndAtTheDigitField) {
    const CountCase cases[] = {
        {{10, 11, 12, 13, 14}, "SHOT0010.TGA", 5},
        {{10, 11, 13}, "SHOT0010.TGA", 2},
        {{10, 11, 12, 13, 14}, "SHOT0012.TGA", 3},
    };
    for (const CountCase& c : cases) {
        TempFolder local;
        for (int n : c.present)
            tgatest::WriteFileBytes(local.File(NumberedName("SHOT", 4, n, ".TGA")), TrueColourTga(3, 2, n));
        ComPtr<IAVIFile> file = NewHandler();
        ASSERT_EQ(file->Open(local.File(c.opened).c_str(), OF_READ), S_OK) << c.opened;
        EXPECT_EQ(FileInfoOf(file.get()).dwLength, c.count) << c.opened;
    }
    // One digit numbers ten frames at most: IMG5 .. IMG14 of IMG5 .. IMG20.
    for (int n = 5; n <= 20; ++n) tgatest::WriteFileBytes(dir.File(NumberedName("IMG", 1, n, ".TGA")), TrueColourTga(2, 2, n));
    EXPECT_EQ(FileInfoOf(OpenSeries("IMG5.TGA").get()).dwLength, 10u);
    // A name without digits is a series of one frame.
    tgatest::WriteFileBytes(dir.File("SCENE.TGA"), TrueColourTga(2, 2, 0));
    EXPECT_EQ(FileInfoOf(OpenSeries("SCENE.TGA").get()).dwLength, 1u);
    // Names without an extension number their frames without a trailing dot.
    for (int n = 1; n <= 3; ++n) tgatest::WriteFileBytes(dir.File(NumberedName("FRAME", 1, n, "")), TrueColourTga(2, 2, n));
    EXPECT_EQ(FileInfoOf(OpenSeries("FRAME1").get()).dwLength, 3u);
}

TEST_F(ReadSeries, OpenFailsWithFileReadWhenNothingCanBeRead) {
    OpenSeries("MISSING0001.TGA", AVIERR_FILEREAD);
    tgatest::WriteFileBytes(dir.File("BAD0001.TGA"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 't', 'g', 'a'});
    ComPtr<IAVIFile> bad = OpenSeries("BAD0001.TGA", AVIERR_FILEREAD);  // not BADFORMAT
    EXPECT_EQ(FileInfoOf(bad.get()).dwLength, 1u);                     // the count stands
    ASSERT_EQ(::mkdir(dir.File("DIR0001.TGA").c_str(), 0700), 0);
    OpenSeries("DIR0001.TGA", AVIERR_FILEREAD);
    ASSERT_EQ(::mkfifo(dir.File("PIPE0001.TGA").c_str(), 0600), 0);
    OpenSeries("PIPE0001.TGA", AVIERR_FILEREAD);  // refused at once, never blocks
}

TEST_F(ReadSeries, OpenForCreationLooksForNothing) {
    MakeSeries({10, 11});
    ComPtr<IAVIFile> file = NewHandler();
    ASSERT_EQ(file->Open(dir.File("SHOT0010.TGA").c_str(), OF_CREATE | OF_WRITE), S_OK);
    AVIFILEINFO fi = FileInfoOf(file.get());
    EXPECT_EQ(fi.dwLength, 0u);
    EXPECT_EQ(fi.dwWidth, 0u);
    EXPECT_EQ(fi.dwSuggestedBufferSize, 0u);
    ComPtr<IAVIStream> none;
    EXPECT_EQ(file->GetStream(none.outTyped(), 0, 0), AVIERR_NOSTREAM);
    ComPtr<IAVIStream> stream;
    ASSERT_EQ(file->QueryInterface(&IID_IAVIStream, stream.out()), S_OK);
    AVISTREAMINFO si = StreamInfoOf(stream.get());
    EXPECT_EQ(si.dwFlags, 0u);
    EXPECT_EQ(si.dwLength, 0u);
    struct stat st;
    ASSERT_EQ(::stat(dir.File("SHOT0010.TGA").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t(TrueColourTga(7, 5, 10).size()));  // untouched
}

// Info over 300 bytes of 0xEE writes min(lSize, the record's size) of them and
// leaves the rest; no byte of either record is 0xEE here ('vids', numbers, zeros).
template <typename CallInfo>
void ExpectInfoCopiesAtMost(LONG cbRecord, std::initializer_list<LONG> sizes, CallInfo info) {
    BYTE buf[300];
    for (LONG lSize : sizes) {
        std::memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(info(buf, lSize), S_OK);
        LONG copied = std::clamp(lSize, LONG(0), cbRecord);
        for (LONG i = 0; i < LONG(sizeof buf); ++i) ASSERT_EQ(buf[i] == 0xEE, i >= copied) << lSize << " " << i;
    }
}

TEST_F(ReadSeries, InfoCopiesAtMostTheRecord) {
    MakeSeries({10});
    ComPtr<IAVIFile> file = OpenSeries("SHOT0010.TGA");
    ExpectInfoCopiesAtMost(108, {8, 200, 0, -1},
                           [&](BYTE* p, LONG cb) { return file->Info(reinterpret_cast<AVIFILEINFO*>(p), cb); });
    ComPtr<IAVIStream> stream = VideoStreamOf(file.get());
    ExpectInfoCopiesAtMost(132, {8, 200, 0, -5},
                           [&](BYTE* p, LONG cb) { return stream->Info(reinterpret_cast<AVISTREAMINFO*>(p), cb); });
}

TEST_F(ReadSeries, GetStreamAndCreateStream) {
    MakeSeries({10});
    ComPtr<IAVIFile> file = OpenSeries("SHOT0010.TGA");
    ComPtr<IUnknown> unk;
    ASSERT_EQ(file->QueryInterface(&IID_IUnknown, unk.out()), S_OK);
    ULONG base = unk->AddRef() - 1;
    unk->Release();
    {
        ComPtr<IAVIStream> a, b;
        EXPECT_EQ(file->GetStream(a.outTyped(), 0, 0), S_OK);
        EXPECT_EQ(file->GetStream(b.outTyped(), streamtypeVIDEO, 0), S_OK);
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(unk->AddRef(), base + 3);
        unk->Release();
    }
    ComPtr<IAVIStream> none;
    EXPECT_EQ(file->GetStream(none.outTyped(), streamtypeVIDEO, 1), AVIERR_NOSTREAM);
    EXPECT_EQ(file->GetStream(none.outTyped(), 0x73647561 /* 'auds' */, 0), AVIERR_NOSTREAM);
    EXPECT_FALSE(none);
    AVISTREAMINFO si{};
    EXPECT_EQ(file->CreateStream(none.outTyped(), &si), AVIERR_UNSUPPORTED);
    EXPECT_EQ(unk->AddRef(), base + 1);
    unk->Release();
}

TEST_F(ReadSeries, CreateStreamKeepsTheCallersRecordButItsLength) {
    ComPtr<IAVIFile> file = NewHandler();
    ASSERT_EQ(file->Open(dir.File("NEW0000.TGA").c_str(), OF_CREATE | OF_WRITE), S_OK);
    AVISTREAMINFO si;
    std::memset(&si, 0x5A, sizeof si);
    si.fccType = 0x73647561;  // even another stream type is taken as given
    std::strcpy(si.szName, "mine");
    ComPtr<IAVIStream> stream;
    ASSERT_EQ(file->CreateStream(stream.outTyped(), &si), S_OK);
    AVISTREAMINFO got = StreamInfoOf(stream.get());
    AVISTREAMINFO want = si;
    want.dwLength = 0;
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    ComPtr<IAVIStream> second;
    EXPECT_EQ(file->CreateStream(second.outTyped(), &si), AVIERR_UNSUPPORTED);
    ComPtr<IAVIStream> viaGet;
    EXPECT_EQ(file->GetStream(viaGet.outTyped(), 0, 0), S_OK);
    EXPECT_EQ(viaGet.get(), stream.get());
}

TEST_F(ReadSeries, FindSampleAnswersPositionsInsideTheStream) {
    MakeSeries({10, 11, 12});
    ComPtr<IAVIStream> stream = VideoStreamOf(OpenSeries("SHOT0010.TGA").get());
    for (LONG flags : {0, 1, 0x7FFFFFFF}) {
        EXPECT_EQ(stream->FindSample(0, flags), 0);
        EXPECT_EQ(stream->FindSample(2, flags), 2);
        EXPECT_EQ(stream->FindSample(3, flags), -1);
        EXPECT_EQ(stream->FindSample(-1, flags), -1);
        EXPECT_EQ(stream->FindSample(0x7FFFFFFF, flags), -1);
    }
}

TEST_F(ReadSeries, ReadFormatCopiesWhatFitsAndReportsTheSize) {
    tgatest::WriteFileBytes(dir.File("G01.TGA"), GreyTga(5, 4));
    ComPtr<IAVIStream> stream = VideoStreamOf(OpenSeries("G01.TGA").get());
    LONG cb = 0;
    ASSERT_EQ(stream->ReadFormat(0, nullptr, &cb), S_OK);
    EXPECT_EQ(cb, 1064);
    std::vector<BYTE> buf(1100, 0xEE);
    cb = 40;
    ASSERT_EQ(stream->ReadFormat(0, buf.data(), &cb), S_OK);
    EXPECT_EQ(cb, 1064);
    BITMAPINFOHEADER bih;
    std::memcpy(&bih, buf.data(), sizeof bih);
    EXPECT_EQ(bih.biSize, 40u);
    EXPECT_EQ(bih.biWidth, 5);
    EXPECT_EQ(bih.biHeight, 4);
    EXPECT_EQ(bih.biBitCount, 8);
    EXPECT_EQ(bih.biSizeImage, 32u);  // rows of 5 bytes padded to 8
    EXPECT_EQ(buf[40], 0xEE);  // nothing past the 40 bytes asked for
    cb = LONG(buf.size());
    ASSERT_EQ(stream->ReadFormat(0, buf.data(), &cb), S_OK);
    EXPECT_EQ(cb, 1064);
    EXPECT_EQ(buf[1064], 0xEE);
    for (int i = 0; i < 256; ++i) {  // grey files without a map get the grey ramp
        ASSERT_EQ(buf[40 + 4 * i], i);
        ASSERT_EQ(buf[40 + 4 * i + 3], 0);
    }
    cb = -3;
    ASSERT_EQ(stream->ReadFormat(0, buf.data(), &cb), S_OK);
    EXPECT_EQ(cb, 1064);
}

// Grey level of pixel (x, y), y counted from the top, of the grey-and-alpha pictures below.
BYTE GreyAt(int x, int y) { return BYTE(x * 37 + y * 11 + (x / 2 == 1 ? 0 : 3)); }

// The same 16-bit grey-and-alpha picture (grey byte, then alpha) stored by type and descriptor.
Bytes GreyAlphaTga(int width, int height, BYTE bImageType, BYTE bDescriptor) {
    tgatest::TgaBuilder b(bImageType, width, height, 16, BYTE(bDescriptor | 8));  // 8 alpha bits
    for (int i = 0; i < height; ++i) {
        int y = (bDescriptor & TGA_TOPTOBOTTOM) ? i : height - 1 - i;
        Bytes row;
        for (int k = 0; k < width; ++k) {
            int x = (bDescriptor & TGA_RIGHTTOLEFT) ? width - 1 - k : k;
            row.insert(row.end(), {GreyAt(x, y), BYTE(255 - x * 40)});
        }
        b.Row(row);
    }
    return b.Build();
}

// Every frame of a series of grey-and-alpha files, raw and run-length, from
// either edge and mirrored, reads as the same 8-bit grey-ramp frame of grey bytes.
TEST_F(ReadSeries, GreyAndAlphaFramesReadAsEightBitGrey) {
    const int kWidth = 5, kHeight = 3;
    const BYTE types[] = {TGA_TYPE_GREY, TGA_TYPE_RLE_GREY};
    const BYTE descriptors[] = {0, TGA_TOPTOBOTTOM, TGA_RIGHTTOLEFT, BYTE(TGA_TOPTOBOTTOM | TGA_RIGHTTOLEFT)};
    int n = 0;
    for (BYTE type : types)
        for (BYTE bDescriptor : descriptors)
            tgatest::WriteFileBytes(dir.File(NumberedName("GA", 2, n++, ".TGA")),
                                    GreyAlphaTga(kWidth, kHeight, type, bDescriptor));
    ComPtr<IAVIFile> file = OpenSeries("GA00.TGA");
    AVIFILEINFO info{};
    ASSERT_EQ(file->Info(&info, sizeof info), S_OK);
    EXPECT_EQ(info.dwLength, DWORD(n));
    EXPECT_EQ(info.dwSuggestedBufferSize, 24u);  // rows of 5 bytes padded to 8
    ComPtr<IAVIStream> stream = VideoStreamOf(file.get());
    for (LONG pos = 0; pos < n; ++pos) {
        SCOPED_TRACE(testing::Message() << "frame " << pos);
        std::vector<BYTE> format(1064 + 8, 0xEE);
        LONG cb = LONG(format.size());
        ASSERT_EQ(stream->ReadFormat(pos, format.data(), &cb), S_OK);
        ASSERT_EQ(cb, 1064);
        BITMAPINFOHEADER bih;
        std::memcpy(&bih, format.data(), sizeof bih);
        EXPECT_EQ(bih.biBitCount, 8);
        EXPECT_EQ(bih.biSizeImage, 24u);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(Bytes(format.begin() + 40 + 4 * i, format.begin() + 44 + 4 * i),
                      (Bytes{BYTE(i), BYTE(i), BYTE(i), 0})) << "palette slot " << i;
        std::vector<BYTE> bits(24, 0xEE);
        LONG bytes = 0;
        ASSERT_EQ(stream->Read(pos, 1, bits.data(), LONG(bits.size()), &bytes, nullptr), S_OK);
        ASSERT_EQ(bytes, 24);
        for (int r = 0; r < kHeight; ++r)  // bottom row first
            for (int x = 0; x < kWidth; ++x)
                EXPECT_EQ(bits[std::size_t(r * 8 + x)], GreyAt(x, kHeight - 1 - r)) << "row " << r << " x " << x;
    }
}

TEST_F(ReadSeries, ReadFormatPastTheCountLoadsAFrameThatExists) {
    MakeSeries({10, 11, 13});
    ComPtr<IAVIStream> stream = VideoStreamOf(OpenSeries("SHOT0010.TGA").get());
    LONG cb = 0;
    EXPECT_EQ(stream->ReadFormat(3, nullptr, &cb), S_OK);  // SHOT0013, beyond the gap
    EXPECT_EQ(cb, 40);
    cb = 7;
    EXPECT_EQ(stream->ReadFormat(2, nullptr, &cb), AVIERR_FILEOPEN);
    EXPECT_EQ(cb, 7);
}

TEST_F(ReadSeries, ReadDeliversOneFrameAndChecksTheBuffer) {
    MakeSeries({10, 11});
    ComPtr<IAVIStream> stream = VideoStreamOf(OpenSeries("SHOT0010.TGA").get());
    LONG bytes = -1, samples = -1;
    ASSERT_EQ(stream->Read(0, 1, nullptr, 0, &bytes, &samples), S_OK);  // a size query
    EXPECT_EQ(bytes, 120);
    EXPECT_EQ(samples, 1);

    std::vector<BYTE> buf(200, 0xEE);
    bytes = samples = -7;
    EXPECT_EQ(stream->Read(0, 1, buf.data(), 119, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
    EXPECT_EQ(bytes, 120);
    EXPECT_EQ(samples, -7);
    EXPECT_EQ(buf[0], 0xEE);

    ASSERT_EQ(stream->Read(0, 5, buf.data(), 120, &bytes, &samples), S_OK);
    EXPECT_EQ(bytes, 120);
    EXPECT_EQ(samples, 1);
    EXPECT_EQ(buf[120], 0xEE);
    // Bottom row first; pixel (x, y) of the seed-10 picture is (x+10, y*3+10, 70).
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(buf[1], 10);
    EXPECT_EQ(buf[2], 70);
    EXPECT_EQ(buf[3 * 6], 16);
    EXPECT_EQ(buf[24 * 4 + 1], 22);
    EXPECT_EQ(stream->Read(1, 1, buf.data(), LONG(buf.size()), nullptr, nullptr), S_OK);

    for (LONG pos : {2, -1, 1000}) {
        bytes = samples = 9;
        EXPECT_EQ(stream->Read(pos, 1, buf.data(), LONG(buf.size()), &bytes, &samples), S_OK);
        EXPECT_EQ(bytes, 0);
        EXPECT_EQ(samples, 0);
    }
}

TEST_F(ReadSeries, AFrameDeletedSinceOpenFailsToLoadButTheLoadedOneStays) {
    MakeSeries({10, 11});
    ComPtr<IAVIStream> stream = VideoStreamOf(OpenSeries("SHOT0010.TGA").get());
    ASSERT_EQ(::unlink(dir.File("SHOT0011.TGA").c_str()), 0);
    LONG bytes = 5, samples = 5;
    std::vector<BYTE> buf(200);
    EXPECT_EQ(stream->Read(1, 1, buf.data(), LONG(buf.size()), &bytes, &samples), AVIERR_FILEOPEN);
    EXPECT_EQ(bytes, 5);
    EXPECT_EQ(samples, 5);
    ASSERT_EQ(::unlink(dir.File("SHOT0010.TGA").c_str()), 0);
    // Frame 0 was replaced by the failed load, so it must be read again: gone.
    EXPECT_EQ(stream->Read(0, 1, buf.data(), LONG(buf.size()), &bytes, &samples), AVIERR_FILEOPEN);
}

TEST_F(ReadSeries, TheLoadedFrameIsServedFromMemory) {
    MakeSeries({10, 11});
    ComPtr<IAVIStream> stream = VideoStreamOf(OpenSeries("SHOT0010.TGA").get());
    ASSERT_EQ(::unlink(dir.File("SHOT0010.TGA").c_str()), 0);
    std::vector<BYTE> buf(200);
    LONG bytes = 0;
    EXPECT_EQ(stream->Read(0, 1, buf.data(), LONG(buf.size()), &bytes, nullptr), S_OK);
    EXPECT_EQ(bytes, 120);
}

// ---- raw pictures of every pixel layout, as the host receives them -------------------

// A pixel layout of the files: a depth and the image type; 16-bit grey-level
// files hold a grey byte and an alpha byte.
struct Layout {
    const char* name;
    int depth;
    BYTE bRawType;
    int cbDibUnit;  // bytes of a pixel in the DIB
};
const Layout kLayouts[] = {{"8-bit grey", 8, TGA_TYPE_GREY, 1},
                           {"16-bit grey and alpha", 16, TGA_TYPE_GREY, 1},
                           {"16-bit", 16, TGA_TYPE_TRUECOLOR, 2},
                           {"24-bit", 24, TGA_TYPE_TRUECOLOR, 3},
                           {"32-bit", 32, TGA_TYPE_TRUECOLOR, 3}};

// Byte k of pixel (x, y) of the pictures below, y counted from the top; pixels
// come in equal pairs, so run-length files carry runs as well as raw packets.
BYTE PixelByte(int x, int y, int k) { return BYTE((x / 2) * 29 + y * 13 + k * 71 + 1); }

// The picture stored from the edge and in the direction bDescriptor names.
Bytes LayoutTga(const Layout& l, BYTE bImageType, int width, int height, BYTE bDescriptor) {
    tgatest::TgaBuilder b(bImageType, width, height, BYTE(l.depth), bDescriptor);
    for (int i = 0; i < height; ++i) {
        int y = (bDescriptor & TGA_TOPTOBOTTOM) ? i : height - 1 - i;
        Bytes row;
        for (int j = 0; j < width; ++j) {
            int x = (bDescriptor & TGA_RIGHTTOLEFT) ? width - 1 - j : j;
            for (int k = 0; k < l.depth / 8; ++k) row.push_back(PixelByte(x, y, k));
        }
        b.Row(row);
    }
    return b.Build();
}

// The DIB the host must receive: bottom row first, each pixel's first
// cbDibUnit bytes, rows padded to four bytes with zeros.
Bytes ExpectedDib(const Layout& l, int width, int height) {
    std::size_t cbStride = (std::size_t(width) * std::size_t(l.cbDibUnit) + 3) / 4 * 4;
    Bytes dib(cbStride * std::size_t(height), 0);
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < l.cbDibUnit; ++k)
                dib[std::size_t(r) * cbStride + std::size_t(x * l.cbDibUnit + k)] = PixelByte(x, height - 1 - r, k);
    return dib;
}

// Raw frames of every layout, origin and width (padded or not) reach the host
// as their run-length twins and the expected DIB do: every byte stored (into
// buffers filled differently beforehand), the same bytes when the loaded frame
// is read again with its file gone, and nothing stored into a buffer one byte
// too small.
TEST_F(ReadSeries, RawFramesReadLikeTheirRunLengthTwins) {
    const BYTE descriptors[] = {0, TGA_TOPTOBOTTOM, TGA_RIGHTTOLEFT, BYTE(TGA_TOPTOBOTTOM | TGA_RIGHTTOLEFT)};
    const int kHeight = 3;
    int n = 0;
    for (const Layout& l : kLayouts) {
        for (BYTE bDescriptor : descriptors) {
            for (int width : {4, 5, 7}) {
                SCOPED_TRACE(testing::Message() << l.name << ", descriptor " << int(bDescriptor) << ", width " << width);
                std::string raw = NumberedName("L", 4, n, ".TGA"), rle = NumberedName("L", 4, n + 1, ".TGA");
                tgatest::WriteFileBytes(dir.File(raw), LayoutTga(l, l.bRawType, width, kHeight, bDescriptor));
                tgatest::WriteFileBytes(dir.File(rle),
                                        LayoutTga(l, BYTE(l.bRawType | TGA_TYPE_RLE), width, kHeight, bDescriptor));
                ComPtr<IAVIStream> stream = VideoStreamOf(OpenSeries(raw).get());
                ASSERT_NE(stream.get(), nullptr);
                Bytes expected = ExpectedDib(l, width, kHeight);
                LONG cbFrame = LONG(expected.size());
                auto read = [&](LONG pos, BYTE bFill) {
                    Bytes buf(expected.size() + 8, bFill);
                    LONG bytes = 0, samples = 0;
                    EXPECT_EQ(stream->Read(pos, 1, buf.data(), LONG(buf.size()), &bytes, &samples), S_OK);
                    EXPECT_EQ(bytes, cbFrame);
                    EXPECT_EQ(samples, 1);
                    EXPECT_EQ(Bytes(buf.begin() + cbFrame, buf.end()), Bytes(8, bFill)) << "stored past the frame";
                    buf.resize(expected.size());
                    return buf;
                };
                EXPECT_EQ(read(1, 0xEE), expected) << "the run-length twin";
                EXPECT_EQ(read(0, 0xEE), expected) << "the raw frame";
                ASSERT_EQ(::unlink(dir.File(raw).c_str()), 0);
                EXPECT_EQ(read(0, 0x11), expected) << "the loaded frame again, from memory";
                Bytes small(expected.size(), 0xEE);
                LONG bytes = -1, samples = -1;
                EXPECT_EQ(stream->Read(0, 1, small.data(), cbFrame - 1, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
                EXPECT_EQ(bytes, cbFrame);
                EXPECT_EQ(samples, -1);
                EXPECT_EQ(small, Bytes(expected.size(), 0xEE)) << "nothing copied";
                n += 2;
            }
        }
    }
}

// A raw frame whose file lost its pixels after Open fails to load: the host's
// buffer keeps every byte it had and no out-parameter is written; the size
// query fails alike.
TEST_F(ReadSeries, AFrameCutShortSinceOpenLeavesTheBufferAlone) {
    for (const Layout& l : kLayouts) {
        for (BYTE bDescriptor : {BYTE(0), BYTE(TGA_TOPTOBOTTOM | TGA_RIGHTTOLEFT)}) {
            SCOPED_TRACE(testing::Message() << l.name << ", descriptor " << int(bDescriptor));
            std::string prefix = std::string("C") + char('A' + (&l - kLayouts)) + char('0' + bDescriptor / 16);
            Bytes file = LayoutTga(l, l.bRawType, 5, 3, bDescriptor);
            for (int i = 0; i < 2; ++i) tgatest::WriteFileBytes(dir.File(NumberedName(prefix, 2, i, ".TGA")), file);
            ComPtr<IAVIStream> stream = VideoStreamOf(OpenSeries(NumberedName(prefix, 2, 0, ".TGA")).get());
            ASSERT_NE(stream.get(), nullptr);
            ASSERT_EQ(::truncate(dir.File(NumberedName(prefix, 2, 1, ".TGA")).c_str(), off_t(file.size() - 1)), 0);
            Bytes buf(64, 0xEE);
            LONG bytes = -1, samples = -1;
            EXPECT_EQ(stream->Read(1, 1, buf.data(), LONG(buf.size()), &bytes, &samples), AVIERR_FILEREAD);
            EXPECT_EQ(buf, Bytes(64, 0xEE));
            EXPECT_EQ(bytes, -1);
            EXPECT_EQ(samples, -1);
            EXPECT_EQ(stream->Read(1, 1, nullptr, 0, &bytes, &samples), AVIERR_FILEREAD);
            EXPECT_EQ(bytes, -1);
        }
    }
}

TEST_F(ReadSeries, ASecondOpenStartsAfresh) {
    MakeSeries({10, 11});
    tgatest::WriteFileBytes(dir.File("G01.TGA"), GreyTga(5, 4));
    ComPtr<IAVIFile> file = OpenSeries("SHOT0010.TGA");
    ASSERT_EQ(file->Open(dir.File("G01.TGA").c_str(), OF_READ), S_OK);
    AVIFILEINFO fi = FileInfoOf(file.get());
    EXPECT_EQ(fi.dwLength, 1u);
    EXPECT_EQ(fi.dwWidth, 5u);
    ComPtr<IAVIStream> stream = VideoStreamOf(file.get());
    LONG cb = 0;
    ASSERT_EQ(stream->ReadFormat(0, nullptr, &cb), S_OK);
    EXPECT_EQ(cb, 1064);
    // Reopened for creation, no frame is held any more.
    ASSERT_EQ(file->Open(dir.File("NONE0000.TGA").c_str(), OF_CREATE | OF_WRITE), S_OK);
    LONG bytes = 3;
    EXPECT_EQ(stream->Read(0, 1, nullptr, 0, &bytes, nullptr), S_OK);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(stream->ReadFormat(0, nullptr, &cb), AVIERR_FILEOPEN);
}

TEST_F(ReadSeries, NoReferenceOutlivesTheHost) {
    MakeSeries({10, 11});
    {
        ComPtr<IAVIFile> file = OpenSeries("SHOT0010.TGA");
        ComPtr<IAVIStream> stream = VideoStreamOf(file.get());
        EXPECT_EQ(ModuleHost::Get().canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(ModuleHost::Get().canUnloadNow(), S_OK);
}

}  // namespace
