// bench_module.cpp: frame reading and writing through the module's tables on
// generated 1920 x 1080 series of every variant (writing at 8, 16 and 24 bits,
// new frames and replaced ones), beside the floor (read the file and make one
// copy; write the file's bytes) measured in the same run.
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

// Writing starts each frame from one of two states. New: the frame's name is
// free; the file written is removed again outside the timed part, before any
// of it is written back, so no write pays for another's write-back. Replace:
// the name holds one of kFrames files written before, which the write
// replaces while the system writes the earlier frames back, as in a long
// series: on a file system that discards freed blocks at once (as this
// machine's does) freeing the old file waits behind that writing, so these
// figures are bound by the disk.
enum class WRITESTATE { New, Replace };

const char* NameOf(WRITESTATE ws) { return ws == WRITESTATE::New ? "new" : "replace"; }

// Between timed writes of new frames: the file written goes.
void SettleWrite(benchmark::State& state, WRITESTATE ws, const std::string& name) {
    if (ws == WRITESTATE::Replace) return;
    state.PauseTiming();
    ::unlink(name.c_str());
    state.ResumeTiming();
}

std::string WriteFolder(const char* szWriter, WORD wBitCount, WRITESTATE ws) {
    std::string dir = BenchFolder() + "/write-" + szWriter + "-" + std::to_string(wBitCount) + "-" + NameOf(ws);
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dir;
}

void WriteThroughModule(benchmark::State& state, WORD wBitCount, WRITESTATE ws) {
    std::string prefix = WriteFolder("module", wBitCount, ws) + "/W";
    ComPtr<IAVIFile> file = NewHandler();
    file->Open(tgabench::FrameFileName(prefix, 0, 4).c_str(), OF_CREATE | OF_WRITE);
    AVISTREAMINFO si = tgabench::WriteStreamInfo();
    ComPtr<IAVIStream> stream;
    file->CreateStream(stream.outTyped(), &si);
    std::vector<BYTE> format = tgabench::WriteFormat(wBitCount);
    if (stream->SetFormat(0, format.data(), LONG(format.size())) != S_OK) {
        state.SkipWithError("SetFormat failed");
        return;
    }
    std::vector<BYTE> pixels = tgabench::WritePicture(wBitCount);
    auto write = [&](LONG k) { return stream->Write(k, 1, pixels.data(), LONG(pixels.size()), AVIIF_KEYFRAME, nullptr, nullptr); };
    for (LONG k = 0; ws == WRITESTATE::Replace && k < kFrames; ++k) write(k);
    ::sync();
    LONG k = 0;
    for (auto _ : state) {
        if (write(k) != S_OK) {
            state.SkipWithError("write failed");
            break;
        }
        if (ws == WRITESTATE::Replace) k = (k + 1) % kFrames;
        SettleWrite(state, ws, tgabench::FrameFileName(prefix, int(k), 4));
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor: open the file (creating it, or truncating the one there) and
// write the module's file bytes in one call.
void WriteFloor(benchmark::State& state, WORD wBitCount, WRITESTATE ws) {
    std::string prefix = WriteFolder("floor", wBitCount, ws) + "/W";
    tgatest::Bytes bytes = tgabench::WriteFileImage(wBitCount);
    auto write = [&](int k) {
        int fd = ::open(tgabench::FrameFileName(prefix, k, 4).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        if (fd >= 0) ::close(fd);
        return ok;
    };
    for (int k = 0; ws == WRITESTATE::Replace && k < kFrames; ++k) write(k);
    ::sync();
    int k = 0;
    for (auto _ : state) {
        if (!write(k)) {
            state.SkipWithError("write failed");
            break;
        }
        if (ws == WRITESTATE::Replace) k = (k + 1) % kFrames;
        SettleWrite(state, ws, tgabench::FrameFileName(prefix, k, 4));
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
    for (WRITESTATE ws : {WRITESTATE::New, WRITESTATE::Replace})
        for (WORD wBitCount : {8, 16, 24}) {
            std::string name = "write/raw" + std::to_string(wBitCount) + "/" + NameOf(ws) + "/";
            benchmark::RegisterBenchmark((name + "module").c_str(), [=](benchmark::State& s) {
                WriteThroughModule(s, wBitCount, ws);
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + "floor").c_str(), [=](benchmark::State& s) {
                WriteFloor(s, wBitCount, ws);
            })->Unit(benchmark::kMillisecond);
        }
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
