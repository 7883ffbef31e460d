// module_client.cpp: loading the handler module and naming its result codes.
#include "module_client.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace tgaseq {

namespace {
// Loads the handler module as a shared library and asks its class factory for handler objects.
// Constructing a Module either finds both entry points or throws, so NewFile and the destructor
// call them unchecked. Result codes the module returns on failure are put into words by
// DescribeResult and carried in the Failure thrown.
struct ResultName {
    HRESULT hr;
    const char* name;
    const char* meaning;
};

const ResultName kResults[] = {
    {S_OK, "S_OK", "success"},
    {S_FALSE, "S_FALSE", "module still in use"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_NOINTERFACE, "E_NOINTERFACE", "interface not offered"},
    {E_UNEXPECTED, "E_UNEXPECTED", "class not offered by this module"},
    {AVIERR_NOSTREAM, "0x800FFFFF", "no such stream in this file"},
    {AVIERR_UNSUPPORTED, "AVIERR_UNSUPPORTED", "operation not supported"},
    {AVIERR_BADFORMAT, "AVIERR_BADFORMAT", "not a TGA image or format the handler reads"},
    {AVIERR_MEMORY, "AVIERR_MEMORY", "not enough memory for the frame"},
    {AVIERR_BADPARAM, "AVIERR_BADPARAM", "bad argument"},
    {AVIERR_FILEREAD, "AVIERR_FILEREAD", "cannot read the file (missing, truncated or unreadable)"},
    {AVIERR_FILEWRITE, "AVIERR_FILEWRITE", "cannot write the file"},
    {AVIERR_FILEOPEN, "AVIERR_FILEOPEN", "cannot open the file"},
    {AVIERR_READONLY, "AVIERR_READONLY", "series opened read-only"},
    {AVIERR_BUFFERTOOSMALL, "AVIERR_BUFFERTOOSMALL", "buffer too small for the frame"},
};
}  // namespace

// S_FALSE gives "module still in use (S_FALSE)"; a code not in the table, such as 0x80004005,
// gives "result 0x80004005".
std::string DescribeResult(HRESULT hr) {
    for (const ResultName& r : kResults)
        if (r.hr == hr) return std::string(r.meaning) + " (" + r.name + ")";
    char buf[32];
    std::snprintf(buf, sizeof buf, "result 0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::string DefaultModulePath() {
    char exe[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return TGASEQ_MODULE_FILE;
    std::string path(exe, std::size_t(n));
    // The slash is kept: /opt/bin/tool gives /opt/bin/ plus the module's file name.
    return path.substr(0, path.find_last_of('/') + 1) + TGASEQ_MODULE_FILE;
}

Module::Module(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here and not at its first call.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw Failure("cannot load the handler module: " + std::string(::dlerror()));
    getClassObject_ = reinterpret_cast<PFN_DLLGETCLASSOBJECT>(::dlsym(handle_, "DLLGETCLASSOBJECT"));
    canUnloadNow_ = reinterpret_cast<PFN_DLLCANUNLOADNOW>(::dlsym(handle_, "DLLCANUNLOADNOW"));
    // The destructor does not run when a constructor throws, so the library is closed here.
    if (getClassObject_ == nullptr || canUnloadNow_ == nullptr) {
        ::dlclose(handle_);
        throw Failure(path + ": not a handler module (entry points missing)");
    }
}

Module::~Module() {
    // While the module reports itself in use it stays loaded, since live objects still need its
    // code.
    if (canUnloadNow_() == S_OK) ::dlclose(handle_);
}

Ref<IAVIFile> Module::NewFile() const {
    Ref<IClassFactory> factory;
    // The factory is released on return or throw; the caller owns the file and must let it go
    // before the Module.
    HRESULT hr = getClassObject_(&CLSID_TGASequence, &IID_IClassFactory, factory.putVoid());
    if (hr != S_OK) throw Failure("the module offers no class factory: " + DescribeResult(hr));
    Ref<IAVIFile> file;
    hr = factory->CreateInstance(nullptr, &IID_IAVIFile, file.putVoid());
    if (hr != S_OK) throw Failure("cannot create a handler object: " + DescribeResult(hr));
    return file;
}

}  // namespace tgaseq
