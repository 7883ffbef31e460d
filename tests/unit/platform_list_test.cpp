// platform_list_test.cpp: the folder listing: which entries it reports, the
// bytes it hands back, and folders it cannot list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace {

using testsupport::TempFolder;

// Runs ListMatchingFiles on real temporary folders. List passes Collect as the callback, which
// gathers the text between prefix and suffix of each reported name, and sorts the result because a
// folder yields its entries in no fixed order. The tests vary the kind of entry, the folder part
// of the prefix, the error, the callback's answer and the number of entries.
struct Listed {
    std::vector<std::string> middles;  // sorted
    UINT uErr;
};

bool Collect(LPVOID lpContext, LPCSTR pchMiddle, int cchMiddle) {
    // The string is built from the given length, and returning true asks for the next entry.
    static_cast<std::vector<std::string>*>(lpContext)->emplace_back(pchMiddle, std::size_t(cchMiddle));
    return true;
}

Listed List(const std::string& prefix, const std::string& suffix) {
    Listed l;
    l.uErr = ListMatchingFiles(prefix.c_str(), suffix.c_str(), Collect, &l.middles);
    std::sort(l.middles.begin(), l.middles.end());
    return l;
}

void Touch(const std::string& path) { testsupport::WriteFileBytes(path, {1, 2, 3}); }

TEST(FolderList, ReportsRegularFilesAndLinksToThemBetweenPrefixAndSuffix) {
    TempFolder dir;
    Touch(dir.File("SHOT0001.TGA"));
    ASSERT_EQ(::symlink("SHOT0001.TGA", dir.File("SHOT0002.TGA").c_str()), 0);
    ASSERT_EQ(::symlink("NOWHERE.TGA", dir.File("SHOT0003.TGA").c_str()), 0);    // dangling
    ASSERT_EQ(::mkdir(dir.File("SHOT0004.TGA").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.File("SHOT0005.TGA").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("SHOT0004.TGA", dir.File("SHOT0006.TGA").c_str()), 0);  // to a folder
    Touch(dir.File("SHOT0007.TGA"));
    ASSERT_EQ(::chmod(dir.File("SHOT0007.TGA").c_str(), 0), 0);  // unreadable still listed
    // Matching is by exact bytes, so names differing only in case drop out, as does SHOTTGA, which
    // lacks the dot. SHOT.TGA matches with nothing in between. With 0001, 0002 and 0007 these
    // eight make the eleven regular files counted below.
    for (const char* name : {"shot0008.tga", "SHOT0009.tga", "SHOT0010.TGA.bak", "SHO.TGA", "OTHER0001.TGA",
                             "SHOT.TGA", "SHOT\xff\x80.TGA", "SHOTTGA"})
        Touch(dir.File(name));
    Listed l = List(dir.File("SHOT"), ".TGA");
    EXPECT_EQ(l.uErr, 0u);
    EXPECT_EQ(l.middles, (std::vector<std::string>{"", "0001", "0002", "0007", "\xff\x80"}));
    // An empty name part and suffix take every regular file of the folder.
    EXPECT_EQ(List(dir.File(""), "").middles.size(), 11u);
    // The suffix may be empty and the prefix may hold bytes of any value.
    Touch(dir.File("\xfe\x01x7"));
    EXPECT_EQ(List(dir.File("\xfe\x01x"), "").middles, std::vector<std::string>{"7"});
}

TEST(FolderList, APrefixWithoutAFolderListsTheCurrentOne) {
    TempFolder dir;
    Touch(dir.File("F01.TGA"));
    Touch(dir.File("F02.TGA"));
    char achCwd[4096];
    ASSERT_NE(::getcwd(achCwd, sizeof achCwd), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    Listed l = List("F", ".TGA");
    // The working folder belongs to the whole process, so it is put back before the result is
    // checked.
    ASSERT_EQ(::chdir(achCwd), 0);
    EXPECT_EQ(l.middles, (std::vector<std::string>{"01", "02"}));
}

TEST(FolderList, FoldersThatCannotBeListedReportAnError) {
    TempFolder dir;
    Touch(dir.File("FILE"));
    EXPECT_EQ(List(dir.File("missing/F"), ".TGA").uErr, UINT(ENOENT));
    EXPECT_EQ(List(dir.File("FILE/F"), ".TGA").uErr, UINT(ENOTDIR));
    // Which code an overlong path yields is left open; it just must not be 0, which would pass for
    // an empty folder.
    EXPECT_NE(List(std::string(5000, 'd') + "/F", ".TGA").uErr, 0u);
}

TEST(FolderList, TheCallbackEndsTheListing) {
    TempFolder dir;
    for (int i = 0; i < 5; ++i) Touch(dir.File("F" + std::to_string(i)));
    int cCalls = 0;
    auto once = [](LPVOID lpContext, LPCSTR, int) {
        ++*static_cast<int*>(lpContext);
        return false;
    };
    // Being stopped by the callback counts as success, so the result is 0 and not an error.
    EXPECT_EQ(ListMatchingFiles(dir.File("F").c_str(), "", once, &cCalls), 0u);
    EXPECT_EQ(cCalls, 1);
}

// More names than one batch of entries holds: each is reported exactly once.
TEST(FolderList, LargeFoldersAreListedWhole) {
    TempFolder dir;
    std::vector<std::string> want;
    // The padding brings each name to between 66 and 69 bytes, so 6000 of them come to roughly 400
    // KB of names.
    const std::string padding(60, 'p');
    for (int i = 0; i < 6000; ++i) {
        std::string middle = std::to_string(i) + padding;
        Touch(dir.File("L" + middle + ".TGA"));
        want.push_back(middle);
    }
    std::sort(want.begin(), want.end());
    Listed l = List(dir.File("L"), ".TGA");
    EXPECT_EQ(l.uErr, 0u);
    EXPECT_EQ(l.middles, want);
}

}  // namespace
