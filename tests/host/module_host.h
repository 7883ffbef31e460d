// module_host.h: loads build/tgaseq.so as a host does and hands out its
// entry points, plus small RAII holders for interface pointers.
#ifndef TGASEQ_TESTS_HOST_MODULE_HOST_H
#define TGASEQ_TESTS_HOST_MODULE_HOST_H

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "tgaseq/tgaseq.h"

class ModuleHost {
public:
    static ModuleHost& Get() {
        static ModuleHost host;
        return host;
    }
    PFN_DLLGETCLASSOBJECT getClassObject = nullptr;
    PFN_DLLCANUNLOADNOW canUnloadNow = nullptr;
    void* handle = nullptr;

private:
    ModuleHost() {
        handle = dlopen(TGASEQ_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        getClassObject = reinterpret_cast<PFN_DLLGETCLASSOBJECT>(dlsym(handle, "DLLGETCLASSOBJECT"));
        canUnloadNow = reinterpret_cast<PFN_DLLCANUNLOADNOW>(dlsym(handle, "DLLCANUNLOADNOW"));
        if (getClassObject == nullptr || canUnloadNow == nullptr) throw std::runtime_error("entry points missing");
    }
};

// Holds one reference on an interface pointer.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : p_(p) {}
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        reset();
        p_ = std::exchange(other.p_, nullptr);
        return *this;
    }
    ~ComPtr() { reset(); }
    void reset() {
        if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void** out() {
        reset();
        return reinterpret_cast<void**>(&p_);
    }
    T** outTyped() {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// A new handler object's IAVIFile face, made through the factory that a
// module's DLLGETCLASSOBJECT hands out.
inline ComPtr<IAVIFile> NewHandlerFrom(PFN_DLLGETCLASSOBJECT getClassObject) {
    ComPtr<IClassFactory> factory;
    if (getClassObject(&CLSID_TGASequence, &IID_IClassFactory, factory.out()) != S_OK)
        throw std::runtime_error("no class factory");
    ComPtr<IAVIFile> file;
    if (factory->CreateInstance(nullptr, &IID_IAVIFile, file.out()) != S_OK)
        throw std::runtime_error("no handler object");
    return file;
}

// The same, from the build's module.
inline ComPtr<IAVIFile> NewHandler() { return NewHandlerFrom(ModuleHost::Get().getClassObject); }

#endif  // TGASEQ_TESTS_HOST_MODULE_HOST_H
