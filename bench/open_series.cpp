// open_series.cpp: times Open of a series through a module's tables, one
// handler per run, and counts the file-system requests each Open makes when
// the series lies on the delay mount (bench/delayfs.c). Prints one line per
// run: milliseconds, requests (-1 without a counts file) and frames found.
//   tgaseq_open_series FIRST RUNS [--counts FILE] [--module PATH]
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "host/module_host.h"

namespace {

// The total the delay mount keeps first in its counts file; -1 without one.
long long ReadRequestTotal(const char* szCounts) {
    if (szCounts == nullptr) return -1;
    int fd = ::open(szCounts, O_RDONLY | O_CLOEXEC);
    std::uint64_t total = 0;
    bool ok = fd >= 0 && ::pread(fd, &total, sizeof total, 0) == ssize_t(sizeof total);
    if (fd >= 0) ::close(fd);
    return ok ? static_cast<long long>(total) : -1;
}

DWORD FramesOf(IAVIFile* file) {
    AVIFILEINFO info{};
    file->Info(&info, sizeof info);
    return info.dwLength;
}

PFN_DLLGETCLASSOBJECT LoadModule(const char* szModule) {
    if (szModule == nullptr) return ModuleHost::Get().getClassObject;
    void* handle = ::dlopen(szModule, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
    auto pfn = reinterpret_cast<PFN_DLLGETCLASSOBJECT>(::dlsym(handle, "DLLGETCLASSOBJECT"));
    if (pfn == nullptr) throw std::runtime_error(std::string(szModule) + ": no DLLGETCLASSOBJECT");
    return pfn;
}

}  // namespace

int main(int argc, char** argv) {
    const char* szCounts = nullptr;
    const char* szModule = nullptr;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FIRST RUNS [--counts FILE] [--module PATH]\n", argv[0]);
        return 2;
    }
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--counts") == 0) szCounts = argv[i + 1];
        else if (std::strcmp(argv[i], "--module") == 0) szModule = argv[i + 1];
        else return std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]), 2;
    }
    try {
        PFN_DLLGETCLASSOBJECT getClassObject = LoadModule(szModule);
        for (int run = 0, cRuns = std::atoi(argv[2]); run < cRuns; ++run) {
            ComPtr<IAVIFile> file = NewHandlerFrom(getClassObject);
            long long before = ReadRequestTotal(szCounts);
            auto start = std::chrono::steady_clock::now();
            HRESULT hr = file->Open(argv[1], OF_READ);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            long long after = ReadRequestTotal(szCounts);
            if (hr != S_OK) {
                std::fprintf(stderr, "%s: Open of %s gave 0x%08X\n", argv[0], argv[1], unsigned(hr));
                return 1;
            }
            std::printf("%.3f %lld %u\n", ms, before < 0 || after < 0 ? -1 : after - before,
                        unsigned(FramesOf(file.get())));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
