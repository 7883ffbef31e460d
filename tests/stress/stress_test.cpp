// stress_test.cpp: eight threads at once, each opening, reading and releasing its
// own handler objects over one shared series (and writers beside readers), with
// every frame checked against a single-threaded read and the module free at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/module_host.h"
#include "support/tga_builder.h"
#include "support/write_fixture.h"

namespace {

using tgatest::Bytes;
using tgatest::TgaBuilder;

constexpr int kThreads = 8;

// Rounds per thread; TGASEQ_STRESS_ROUNDS overrides the default for longer runs.
int Rounds(int fallback) {
    const char* env = std::getenv("TGASEQ_STRESS_ROUNDS");
    int n = env != nullptr ? std::atoi(env) : 0;
    return n > 0 ? n : fallback;
}

// Runs body(t) on kThreads threads at once, t = 0 .. kThreads - 1, and waits for them all.
void RunThreads(const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
    for (std::thread& th : threads) th.join();
}

// A small mixed series: raw true colour, run-length colour-mapped, 1-bit and
// run-length 16-bit stored top-down and right to left. No row has padding,
// whose bytes the module leaves as the block held them.
void WriteMixedSeries(const writetest::TempDir& dir) {
    TgaBuilder raw24(TGA_TYPE_TRUECOLOR, 4, 3, 24);
    for (int y = 0; y < 3; ++y) {
        Bytes row;
        for (int x = 0; x < 4; ++x) tgatest::PutBgr(row, BYTE(x * 40), BYTE(y * 70), BYTE(x + y));
        raw24.Row(row);
    }
    Bytes map;
    for (int i = 0; i < 16; ++i) tgatest::PutWord(map, tgatest::Rgb555(i, 31 - i, i / 2));
    TgaBuilder mapped(TGA_TYPE_RLE_MAPPED, 8, 4, 8);
    mapped.ColorMap(0, 16, map);
    for (int y = 0; y < 4; ++y) mapped.Row(Bytes{1, 1, 1, BYTE(y), 2, 3, 3, 15});
    TgaBuilder mono(TGA_TYPE_MAPPED, 12, 2, 1);
    mono.Row(Bytes{0xA5, 0xC0}).Row(Bytes{0x0F, 0x40});
    TgaBuilder rle16(TGA_TYPE_RLE_TRUECOLOR, 6, 3, 16, TGA_TOPTOBOTTOM | TGA_RIGHTTOLEFT);
    for (int y = 0; y < 3; ++y) {
        Bytes row;
        for (int x = 0; x < 6; ++x) tgatest::PutWord(row, WORD(x < 3 ? 0x1234 : 0x7C00 + y));
        rle16.Row(row);
    }
    const TgaBuilder* frames[] = {&raw24, &mapped, &mono, &rle16};
    for (int i = 0; i < 4; ++i) tgatest::WriteFileBytes(dir.File("MIX000" + std::to_string(i) + ".TGA"), frames[i]->Build());
}

// Every frame of the series opened at szPath: format block then pixels, in order.
// An empty result is a failure somewhere along the way.
std::vector<Bytes> ReadSeries(const std::string& path) {
    std::vector<Bytes> frames;
    ComPtr<IAVIFile> file = NewHandler();
    if (file->Open(path.c_str(), OF_READ | OF_SHARE_DENY_NONE) != S_OK) return {};
    ComPtr<IAVIStream> stream;
    if (file->GetStream(stream.outTyped(), streamtypeVIDEO, 0) != S_OK) return {};
    AVISTREAMINFO si{};
    if (stream->Info(&si, sizeof si) != S_OK) return {};
    for (LONG i = 0; i < LONG(si.dwLength); ++i) {
        LONG cbFormat = 0;
        if (stream->ReadFormat(i, nullptr, &cbFormat) != S_OK || cbFormat <= 0) return {};
        Bytes format(static_cast<std::size_t>(cbFormat));
        if (stream->ReadFormat(i, format.data(), &cbFormat) != S_OK) return {};
        LONG cbFrame = 0, cSamples = 0;
        if (stream->Read(i, 1, nullptr, 0, &cbFrame, &cSamples) != S_OK || cbFrame <= 0) return {};
        Bytes pixels(static_cast<std::size_t>(cbFrame));
        if (stream->Read(i, 1, pixels.data(), cbFrame, &cbFrame, &cSamples) != S_OK || cSamples != 1) return {};
        format.insert(format.end(), pixels.begin(), pixels.end());
        frames.push_back(std::move(format));
    }
    return frames;
}

// Writes a three-frame 24-bit series of 4 x 2 pixels whose bytes follow seed.
bool WriteSeries(const std::string& path, int seed) {
    ComPtr<IAVIFile> file = NewHandler();
    if (file->Open(path.c_str(), OF_CREATE | OF_WRITE) != S_OK) return false;
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 15;
    ComPtr<IAVIStream> stream;
    if (file->CreateStream(stream.outTyped(), &si) != S_OK) return false;
    Bytes format = writetest::MakeFormat(24, 4, 2, 0, 0);
    if (stream->SetFormat(0, format.data(), LONG(format.size())) != S_OK) return false;
    for (int i = 0; i < 3; ++i) {
        writetest::DibFrame f = writetest::MakeFrame(24, 4, 2, 0, seed + i);
        if (stream->Write(-1, 1, f.rows.data(), f.RowsSize(), AVIIF_KEYFRAME, nullptr, nullptr) != S_OK) return false;
    }
    return true;
}

class Stress : public ::testing::Test {
protected:
    void SetUp() override {
        WriteMixedSeries(dir);
        reference = ReadSeries(dir.File("MIX0000.TGA"));
        ASSERT_EQ(reference.size(), 4u);
    }
    void TearDown() override { EXPECT_EQ(ModuleHost::Get().canUnloadNow(), S_OK); }

    writetest::TempDir dir;
    std::vector<Bytes> reference;
};

TEST_F(Stress, EightThreadsReadOneSeries) {
    const int rounds = Rounds(5000);
    std::atomic<int> mismatches{0};
    RunThreads([&](int t) {
        for (int r = 0; r < rounds; ++r) {
            // Every other round also holds a server lock across the read.
            ComPtr<IClassFactory> factory;
            bool fLock = (r + t) % 2 == 0;
            if (fLock && ModuleHost::Get().getClassObject(&CLSID_TGASequence, &IID_IClassFactory, factory.out()) == S_OK)
                factory->LockServer(1);
            if (ReadSeries(dir.File("MIX0000.TGA")) != reference) ++mismatches;
            if (factory) factory->LockServer(0);
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(Stress, WritersBesideReaders) {
    const int rounds = Rounds(5000) / 5;
    std::atomic<int> failures{0};
    std::vector<writetest::TempDir> own(kThreads / 2);
    RunThreads([&](int t) {
        for (int r = 0; r < rounds; ++r) {
            if (t % 2 == 0) {
                if (ReadSeries(dir.File("MIX0000.TGA")) != reference) ++failures;
                continue;
            }
            std::string path = own[std::size_t(t / 2)].File("OUT0100.TGA");
            if (!WriteSeries(path, r % 50) || ReadSeries(path).size() != 3) ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
}

// Frames whose blocks are big enough to be mapped rather than taken from the
// heap (pixels, and the memory file of a run-length frame, over 2 MiB each), of
// two sizes so that the frame block grows and the spare mapping changes hands.
void WriteFrameSizedSeries(const writetest::TempDir& dir) {
    const int sizes[][2] = {{1024, 768}, {1280, 1024}};
    unsigned state = 99;
    for (int i = 0; i < 2; ++i) {
        TgaBuilder b(TGA_TYPE_RLE_TRUECOLOR, sizes[i][0], sizes[i][1], 24);
        for (int y = 0; y < sizes[i][1]; ++y) {
            Bytes row;
            for (int x = 0; x < sizes[i][0]; ++x) {
                state = state * 1103515245u + 12345u;
                bool flat = (x / 32) % 4 == 0;
                tgatest::PutBgr(row, BYTE(flat ? 7 : state >> 8), BYTE(flat ? 8 : state >> 16), BYTE(flat ? y : state >> 24));
            }
            b.Row(row);
        }
        tgatest::WriteFileBytes(dir.File("BIG000" + std::to_string(i) + ".TGA"), b.Build());
    }
}

TEST_F(Stress, EightThreadsReadFrameSizedSeries) {
    WriteFrameSizedSeries(dir);
    const std::vector<Bytes> big = ReadSeries(dir.File("BIG0000.TGA"));
    ASSERT_EQ(big.size(), 2u);
    const int rounds = std::max(Rounds(5000) / 500, 2);
    std::atomic<int> mismatches{0};
    RunThreads([&](int) {
        for (int r = 0; r < rounds; ++r)
            if (ReadSeries(dir.File("BIG0000.TGA")) != big) ++mismatches;
    });
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
