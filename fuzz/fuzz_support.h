// fuzz_support.h: what the fuzz targets share: a private scratch folder, a reader
// that takes typed values off the front of the input, handler objects made
// through the module's own creation path, and a check that aborts on a broken
// promise so the fuzzer keeps the input.
#ifndef TGASEQ_FUZZ_FUZZ_SUPPORT_H
#define TGASEQ_FUZZ_FUZZ_SUPPORT_H

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "module/cavifile.h"
#include "platform/faults.h"

namespace fuzzsupport {

using Bytes = std::vector<BYTE>;

// A broken promise of the module: report it and abort, which libFuzzer (and the
// replay main) turn into a kept crash file and a failed run.
#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// Takes values off the front of the input; past its end every value is 0.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    uint8_t Byte() { return n_ == 0 ? 0 : (--n_, *p_++); }
    uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
    uint32_t Dword() { return uint32_t(Word()) | uint32_t(Word()) << 16; }
    std::size_t Left() const { return n_; }
    Bytes Take(std::size_t cb) {
        if (cb > n_) cb = n_;
        Bytes out(p_, p_ + cb);
        p_ += cb;
        n_ -= cb;
        return out;
    }
    Bytes Rest() { return Take(n_); }

private:
    const uint8_t* p_;
    std::size_t n_;
};

// Removes every entry of a folder (files only: the targets make no folders).
inline void EmptyFolder(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) ::unlink((dir + "/" + name).c_str());
}

// Names in a folder that end in ".tmp": replacement files left behind.
inline int CountTempFiles(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return 0;
    int count = 0;
    while (dirent* e = ::readdir(d)) {
        std::size_t len = std::strlen(e->d_name);
        if (len >= 4 && std::strcmp(e->d_name + len - 4, ".tmp") == 0) ++count;
    }
    ::closedir(d);
    return count;
}

// The process's scratch folder, in memory when /dev/shm is there; emptied and
// removed at exit. The name is kept in a plain array, which outlives every
// exit handler.
inline const std::string& ScratchDir() {
    static char s_achDir[128];
    static const std::string dir = [] {
        std::snprintf(s_achDir, sizeof s_achDir, "%s/tgaseq-fuzz-XXXXXX",
                      ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        if (::mkdtemp(s_achDir) == nullptr) std::abort();
        std::atexit([] {
            EmptyFolder(s_achDir);
            ::rmdir(s_achDir);
        });
        return std::string(s_achDir);
    }();
    return dir;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A new handler object's face T, or null when none can be had (an armed memory fault).
template <typename T>
T* NewHandler(const GUID& iid) {
    void* pv = nullptr;
    HRESULT hr = CreateHandlerObject(nullptr, &iid, &pv);
    FUZZ_CHECK(hr == S_OK || hr == E_OUTOFMEMORY);
    return hr == S_OK ? static_cast<T*>(pv) : nullptr;
}

// One failure of one platform operation, taken off the input where its layout
// puts it and armed once the target's files are made: kind byte, then which
// operation of that kind (1..64), then how many bytes short it falls (0..3).
class FaultRequest {
public:
    explicit FaultRequest(Input& in) : kind_(in.Byte()), nth_(in.Byte()), shortBy_(in.Byte()) {}
    void Arm() const { ArmFault(FAULTKIND(kind_ % FAULT_KINDS), LONG(nth_ % 64) + 1, LONG(shortBy_ % 4)); }

private:
    uint8_t kind_, nth_, shortBy_;
};

// Every handler reference has been given back.
inline void CheckNoObjectsLeft() { FUZZ_CHECK(g_cRefs.load() == 0); }

// memcmp that accepts the null data() of empty vectors.
inline bool SameBytes(const void* a, const void* b, std::size_t cb) { return cb == 0 || std::memcmp(a, b, cb) == 0; }

// Bytes from one DIB row to the next, worked out here rather than taken from the module.
inline std::size_t DibStride(LONG width, WORD bitCount) { return (std::size_t(width) * bitCount + 31) / 32 * 4; }

// The result is one of those the caller allows.
inline bool IsOneOf(HRESULT hr, std::initializer_list<HRESULT> allowed) {
    for (HRESULT a : allowed)
        if (hr == a) return true;
    return false;
}

}  // namespace fuzzsupport

#endif  // TGASEQ_FUZZ_FUZZ_SUPPORT_H
