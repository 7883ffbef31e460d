// platform_replace_test.cpp: whole-file replacement in the platform layer: unique
// temporary files beside a name, the rename that puts one in place, removal.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/platform.h"
#include "support/write_fixture.h"

namespace {

using writetest::Bytes;
using writetest::ListFolder;
using writetest::ReadFileBytes;
using writetest::TempDir;

class Replace : public ::testing::Test {
protected:
    // A temporary file beside name with bytes written into it and closed.
    std::string MakeTemp(const std::string& name, const Bytes& bytes) {
        char achTemp[cchTempNameMax];
        HMMIO hmmio = mmioCreateTemp(name.c_str(), achTemp, cchTempNameMax);
        EXPECT_NE(hmmio, nullptr);
        if (hmmio == nullptr) return "";
        EXPECT_EQ(mmioWrite(hmmio, bytes.data(), LONG(bytes.size())), LONG(bytes.size()));
        mmioClose(hmmio, 0);
        return achTemp;
    }

    TempDir dir;
};

TEST_F(Replace, TemporaryFilesAreNewEmptyAndUniqueBesideTheName) {
    std::string name = dir.File("SHOT0010.TGA");
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        char achTemp[cchTempNameMax];
        HMMIO hmmio = mmioCreateTemp(name.c_str(), achTemp, cchTempNameMax);
        ASSERT_NE(hmmio, nullptr);
        mmioClose(hmmio, 0);
        std::string temp = achTemp;
        EXPECT_EQ(temp.rfind(name + ".", 0), 0u) << temp;
        EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp");
        EXPECT_TRUE(ReadFileBytes(temp).empty());
        names.insert(temp);
    }
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(ListFolder(dir.Path()).size(), 20u);
}

TEST_F(Replace, TemporaryNameThatDoesNotFitCreatesNothing) {
    char achTemp[16];
    EXPECT_EQ(mmioCreateTemp(dir.File("SHOT0010.TGA").c_str(), achTemp, sizeof achTemp), nullptr);
    EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

TEST_F(Replace, RenameReplacesAFileWhileAReaderKeepsTheOldOne) {
    std::string name = dir.File("frame.tga");
    writetest::WriteFileBytes(name, {'o', 'l', 'd'});
    HMMIO hReader = mmioOpen(name.c_str(), nullptr, MMIO_READ);
    ASSERT_NE(hReader, nullptr);

    std::string temp = MakeTemp(name, {'n', 'e', 'w', '!'});
    ASSERT_EQ(mmioRename(temp.c_str(), name.c_str()), 0u);
    EXPECT_EQ(ReadFileBytes(name), Bytes({'n', 'e', 'w', '!'}));
    EXPECT_EQ(ListFolder(dir.Path()).size(), 1u);

    char ach[3];
    EXPECT_EQ(mmioRead(hReader, ach, 3), 3);
    EXPECT_EQ(std::string(ach, 3), "old");
    mmioClose(hReader, 0);
}

TEST_F(Replace, RenameLeavesAFolderOfThatNameAlone) {
    std::string name = dir.File("frame.tga");
    std::filesystem::create_directory(name);
    std::string temp = MakeTemp(name, {1});
    EXPECT_NE(mmioRename(temp.c_str(), name.c_str()), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(name));
    EXPECT_EQ(mmioRemove(temp.c_str()), 0u);
    EXPECT_EQ(ListFolder(dir.Path()).size(), 1u);
}

TEST_F(Replace, RemoveReportsAMissingFile) {
    EXPECT_NE(mmioRemove(dir.File("absent").c_str()), 0u);
    EXPECT_NE(mmioRename(dir.File("absent").c_str(), dir.File("other").c_str()), 0u);
}

}  // namespace
