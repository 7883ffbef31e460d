// bench_module.cpp: frame reading and writing through the module's tables on
// generated 1920 x 1080 series of every variant, beside the floor (read the
// file and make one copy; write the file's bytes) measured in the same run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_series.h"
#include "tgaseq/tgaseq.h"

namespace {

using tgabench::kHeight;
using tgabench::kVariants;
using tgabench::kWidth;
using tgabench::MakeFrame;
using tgabench::Variant;

constexpr int kFrames = 8;

class Module {
public:
    Module() {
        handle_ = dlopen(TGASEQ_MODULE_PATH, RTLD_NOW);
        if (handle_ == nullptr) std::abort();
        getClassObject = reinterpret_cast<PFN_DLLGETCLASSOBJECT>(dlsym(handle_, "DLLGETCLASSOBJECT"));
    }
    IAVIFile* NewFile() const {
        IClassFactory* factory = nullptr;
        IAVIFile* file = nullptr;
        getClassObject(&CLSID_TGASequence, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
        factory->CreateInstance(nullptr, &IID_IAVIFile, reinterpret_cast<void**>(&file));
        factory->Release();
        return file;
    }
    PFN_DLLGETCLASSOBJECT getClassObject = nullptr;

private:
    void* handle_ = nullptr;
};

const Module& TheModule() {
    static Module module;
    return module;
}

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

// The series of a variant, made once: <folder>/<variant>/F000.TGA ..
std::string SeriesOf(const Variant& v) {
    static std::map<std::string, std::string> made;
    auto it = made.find(v.name);
    if (it != made.end()) return it->second;
    std::string dir = BenchFolder() + "/" + v.name;
    std::system(("mkdir -p '" + dir + "'").c_str());
    for (int i = 0; i < kFrames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/F%03d.TGA", i);
        tgatest::WriteFileBytes(dir + name, MakeFrame(v, i));
    }
    return made[v.name] = dir + "/F000.TGA";
}

std::string FrameName(const std::string& first, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%03d.TGA", i);
    return first.substr(0, first.size() - 8) + name;
}

void ReadThroughModule(benchmark::State& state, const Variant& v) {
    std::string first = SeriesOf(v);
    IAVIFile* file = TheModule().NewFile();
    if (file->Open(first.c_str(), OF_READ) != S_OK) {
        state.SkipWithError("open failed");
        return;
    }
    IAVIStream* stream = nullptr;
    file->GetStream(&stream, streamtypeVIDEO, 0);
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
    stream->Release();
    file->Release();
    state.SetItemsProcessed(state.iterations());
}

// The floor: read the whole file and make one copy of the pixel bytes.
void ReadFloor(benchmark::State& state, const Variant& v) {
    std::string first = SeriesOf(v);
    std::vector<BYTE> file(std::size_t(kWidth) * kHeight * 4 + 4096), pixels(file.size());
    int k = 1;
    for (auto _ : state) {
        int fd = ::open(FrameName(first, k).c_str(), O_RDONLY);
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
    IAVIFile* file = TheModule().NewFile();
    file->Open((dir + "/W0000.TGA").c_str(), OF_CREATE | OF_WRITE);
    AVISTREAMINFO si = tgabench::WriteStreamInfo();
    IAVIStream* stream = nullptr;
    file->CreateStream(&stream, &si);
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
    stream->Release();
    file->Release();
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
        for (int i = 0; i < 10000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/L%04d.TGA", i);
            tgatest::WriteFileBytes(dir + name, frame);
        }
        made = true;
    }
    for (auto _ : state) {
        IAVIFile* file = TheModule().NewFile();
        if (file->Open((dir + "/L0000.TGA").c_str(), OF_READ) != S_OK) state.SkipWithError("open failed");
        file->Release();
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
