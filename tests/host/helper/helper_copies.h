// helper_copies.h: copies of the write helper and the module in a folder that
// every user reaches, for tests that run the helper as another user (the build
// folder may be closed to them).
#ifndef TGASEQ_TESTS_HOST_HELPER_HELPER_COPIES_H
#define TGASEQ_TESTS_HOST_HELPER_HELPER_COPIES_H

#include <filesystem>
#include <string>

namespace helperframes {

struct HelperCopies {
    std::string helper;  // the write helper
    std::string module;  // the build's module
};

// Opens szFolder to everyone and copies the helper and the module into it.
inline HelperCopies CopyHelperAndModule(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::permissions(folder, fs::perms(0755));
    HelperCopies copies{folder + "/write_helper", folder + "/tgaseq.so"};
    fs::copy_file(TGASEQ_WRITE_HELPER_PATH, copies.helper);
    fs::copy_file(TGASEQ_MODULE_PATH, copies.module);
    fs::permissions(copies.helper, fs::perms(0755));
    fs::permissions(copies.module, fs::perms(0755));
    return copies;
}

}  // namespace helperframes

#endif  // TGASEQ_TESTS_HOST_HELPER_HELPER_COPIES_H
