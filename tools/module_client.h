// module_client.h: the tool's view of the handler module: loading it, RAII
// holders for interface pointers, and the names of result codes.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "tgaseq/tgaseq.h"

namespace tgaseq {

// An error the tool reports and exits with (1).
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The symbolic name and the meaning in words of a result code.
std::string DescribeResult(HRESULT hr);

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        reset();
        p_ = std::exchange(other.p_, nullptr);
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

private:
    T* p_ = nullptr;
};

class Module {
public:
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // A new handler object's IAVIFile face.
    Ref<IAVIFile> NewFile() const;
    bool CanUnloadNow() const { return canUnloadNow_() == S_OK; }

private:
    void* handle_ = nullptr;
    PFN_DLLGETCLASSOBJECT getClassObject_ = nullptr;
    PFN_DLLCANUNLOADNOW canUnloadNow_ = nullptr;
};

// The module next to the running executable.
std::string DefaultModulePath();

}  // namespace tgaseq
