// temp_folder.h: a scratch folder made with mkdtemp for one test and removed,
// with all it holds, when the test is done.
#ifndef TGASEQ_TESTS_SUPPORT_TEMP_FOLDER_H
#define TGASEQ_TESTS_SUPPORT_TEMP_FOLDER_H

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace testsupport

#endif  // TGASEQ_TESTS_SUPPORT_TEMP_FOLDER_H
