// temp_folder.h: a scratch folder made with mkdtemp for one test and removed,
// with all it holds, when the test is done; whole-file reads and writes; and a
// count of the descriptors the process holds, to catch files left open.
#ifndef TGASEQ_TESTS_SUPPORT_TEMP_FOLDER_H
#define TGASEQ_TESTS_SUPPORT_TEMP_FOLDER_H

#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

class TempFolder {
public:
    explicit TempFolder(const char* tag = "test") {
        std::string tmpl = std::string("/tmp/tgaseq-") + tag + "-XXXXXX";
        const char* p = ::mkdtemp(tmpl.data());
        path_ = p != nullptr ? p : "";
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Entries of /proc/self/fd: equal before and after a call when it closed what it opened.
inline int CountOpenDescriptors() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++count;
        ::closedir(d);
    }
    return count;
}

}  // namespace testsupport

#endif  // TGASEQ_TESTS_SUPPORT_TEMP_FOLDER_H
