// bench_module.cpp: frame reading and writing through the module's tables on
// generated 1920 x 1080 series of every variant, beside the floor (read the
// file and make one copy; write the file's bytes) measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_series.h"
#include "host/module_host.h"

namespace {

using tgabench::kHeight;
using tgabench::kVariants;
using tgabench::kWidth;
using tgabench::MakeFrame;
using tgabench::Variant;

constexpr int kFrames = 8;

const std::string& BenchFolder() {
    // Never destroyed, so the exit handler that removes the folder can use it.
    static const std::string* dir = [] {
        char tmpl[] = "/tmp/tgaseq-bench-XXXXXX";
        auto* d = new std::string(::mkdtemp(tmpl));
        std::atexit([] { std::system(("rm -rf '" + BenchFolder() + "'").c_str()); });
        return d;
    }();
    return *dir;
}

// The series of a variant, made once: <folder>/<variant>/F000.TGA ..; returns
// the prefix the frame names share.
std::string SeriesOf(const Variant& v) {
    static std::map<std::string, std::string> made;
    auto it = made.find(v.name);
    if (it != made.end()) return it->second;
    std::string dir = BenchFolder() + "/" + v.name;
    std::system(("mkdir -p '" + dir + "'").c_str());
    std::string prefix = dir + "/F";
    for (int i = 0; i < kFrames; ++i) tgatest::WriteFileBytes(tgabench::FrameFileName(prefix, i, 3), MakeFrame(v, i));
    return made[v.name] = prefix;
}

void ReadThroughModule(benchmark::State& state, const Variant& v) {
    std::string first = tgabench::FrameFileName(SeriesOf(v), 0, 3);
    ComPtr<IAVIFile> file = NewHandler();
    if (file->Open(first.c_str(), OF_READ) != S_OK) {
        state.SkipWithError("open failed");
        return;
    }
    ComPtr<IAVIStream> stream;
    file->GetStream(stream.outTyped(), streamtypeVIDEO, 0);
    std::vector<BYTE> format(1064), pixels(std::size_t(kWidth) * kHeight * 4);
    int k = 1;  // frame 0 is loaded by Open; start elsewhere so every read decodes
    for (auto _ : state) {
        LONG cb = LONG(format.size());
        stream->ReadFormat(k, format.data(), &cb);
        LONG bytes = 0;
        if (stream->Read(k, 1, pixels.data(), LONG(pixels.size()), &bytes, nullptr) != S_OK) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
        k = (k + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor: read the whole file and make one copy of the pixel bytes.
void ReadFloor(benchmark::State& state, const Variant& v) {
    std::string prefix = SeriesOf(v);
    std::vector<BYTE> file(std::size_t(kWidth) * kHeight * 4 + 4096), pixels(file.size());
    int k = 1;
    for (auto _ : state) {
        int fd = ::open(tgabench::FrameFileName(prefix, k, 3).c_str(), O_RDONLY);
        ssize_t n = ::read(fd, file.data(), file.size());
        ::close(fd);
        std::memcpy(pixels.data(), file.data() + 18, std::size_t(n - 18));
        benchmark::DoNotOptimize(pixels.data());
        k = (k + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}

void WriteThroughModule(benchmark::State& state) {
    std::string dir = BenchFolder() + "/write";
    std::system(("mkdir -p '" + dir + "'").c_str());
    ComPtr<IAVIFile> file = NewHandler();
    file->Open((dir + "/W0000.TGA").c_str(), OF_CREATE | OF_WRITE);
    AVISTREAMINFO si = tgabench::WriteStreamInfo();
    ComPtr<IAVIStream> stream;
    file->CreateStream(stream.outTyped(), &si);
    BITMAPINFOHEADER bih = tgabench::WriteFormat24();
    if (stream->SetFormat(0, &bih, sizeof bih) != S_OK) {
        state.SkipWithError("SetFormat failed");
        return;
    }
    std::vector<BYTE> pixels(bih.biSizeImage, 0x55);
    LONG k = 0;
    for (auto _ : state) {
        if (stream->Write(k, 1, pixels.data(), LONG(pixels.size()), AVIIF_KEYFRAME, nullptr, nullptr) != S_OK) {
            state.SkipWithError("write failed");
            break;
        }
        k = (k + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor: create the file and write its bytes in one call.
void WriteFloor(benchmark::State& state) {
    std::string dir = BenchFolder() + "/writefloor";
    std::system(("mkdir -p '" + dir + "'").c_str());
    std::vector<BYTE> bytes(18 + std::size_t(kWidth) * 3 * kHeight, 0x55);
    int k = 0;
    for (auto _ : state) {
        std::string name = dir + "/W" + std::to_string(k) + ".TGA";
        int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::close(fd);
        k = (k + 1) % kFrames;
    }
    state.SetItemsProcessed(state.iterations());
}

void OpenLongSeries(benchmark::State& state) {
    std::string dir = BenchFolder() + "/long";
    static bool made = false;
    if (!made) {
        std::system(("mkdir -p '" + dir + "'").c_str());
        tgatest::TgaBuilder b(TGA_TYPE_TRUECOLOR, 64, 36, 24);
        for (int y = 0; y < 36; ++y) b.Row(tgatest::Bytes(64 * 3, BYTE(y)));
        tgatest::Bytes frame = b.Build();
        for (int i = 0; i < 10000; ++i) tgatest::WriteFileBytes(tgabench::FrameFileName(dir + "/L", i, 4), frame);
        made = true;
    }
    for (auto _ : state) {
        ComPtr<IAVIFile> file = NewHandler();
        if (file->Open((dir + "/L0000.TGA").c_str(), OF_READ) != S_OK) state.SkipWithError("open failed");
    }
}

void RegisterAll() {
    for (const Variant& v : kVariants) {
        benchmark::RegisterBenchmark((std::string("read/") + v.name + "/module").c_str(),
                                     [&v](benchmark::State& s) { ReadThroughModule(s, v); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("read/") + v.name + "/floor").c_str(),
                                     [&v](benchmark::State& s) { ReadFloor(s, v); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("write/raw24/module", WriteThroughModule)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("write/raw24/floor", WriteFloor)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open/10000-frames", OpenLongSeries)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
