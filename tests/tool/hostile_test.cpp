// hostile_test.cpp: hostile command lines and files through the built tool:
// each case is checked for its exit code, its message, and what is left in
// the scratch folder afterwards (entries by name and kind, nothing else new).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <set>

#include "tool/tool_fixture.h"

namespace tooltest {
namespace {

namespace fs = std::filesystem;

// Every entry of dir and below, as "name|kind" (f file, d folder, l link, p FIFO,
// s socket, c device), so a replaced FIFO or device shows as a changed kind.
std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        fs::file_status st = e.symlink_status();
        char kind = fs::is_symlink(st) ? 'l' : fs::is_directory(st) ? 'd' : fs::is_fifo(st) ? 'p'
                  : fs::is_socket(st) ? 's' : fs::is_character_file(st) || fs::is_block_file(st) ? 'c' : 'f';
        out.insert(e.path().lexically_relative(dir).string() + "|" + kind);
    }
    return out;
}

void MakeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    ::close(fd);
}

struct HostileCase {
    const char* label;
    std::vector<std::string> args;  // $ stands for the scratch folder
    int code;
    std::vector<std::string> says;   // each in stderr
    std::vector<std::string> added;  // "name|kind" entries the run may add; nothing else may change
    std::vector<std::string> quietOut = {};  // each must not be in stderr
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

// The scratch folder: S0000..S0002 (24-bit 40 x 30), a FIFO, a socket, a link
// to the system's null device, a folder, a link to a file not yet there.
class Hostile : public ToolTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        if (IsSkipped()) return;
        WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{}), "S");
        ASSERT_EQ(::mkfifo(File("fifo.png").c_str(), 0644), 0);
        ASSERT_EQ(::mkfifo(File("fifo.avi").c_str(), 0644), 0);
        ASSERT_EQ(::mkfifo(File("p1.png").c_str(), 0644), 0);
        MakeSocket(File("sock.png"));
        fs::create_symlink("/dev/null", File("null.png"));
        fs::create_symlink("/dev/null", File("null.avi"));
        fs::create_directory(File("folder.png"));
        fs::create_symlink("target.png", File("link.png"));
        fs::create_symlink("target.avi", File("link.avi"));
        std::ofstream(File("notes.txt")) << "plain text";
    }
    std::string Expand(const std::string& s) const {
        std::string out = s;
        for (std::size_t at; (at = out.find('$')) != std::string::npos;) out.replace(at, 1, dir.Path());
        return out;
    }
};

TEST_P(Hostile, ExitCodeMessageAndWhatIsLeft) {
    const HostileCase& c = GetParam();
    std::set<std::string> before = Entries(dir.Path());
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Expand(a));
    RunResult r = Tool(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const std::string& s : c.says) EXPECT_NE(r.err.find(Expand(s)), std::string::npos) << "wanted: " << s << "\n" << r.err;
    for (const std::string& s : c.quietOut) EXPECT_EQ(r.err.find(s), std::string::npos) << "unwanted: " << s << "\n" << r.err;
    std::set<std::string> expected = before;
    expected.insert(c.added.begin(), c.added.end());
    EXPECT_EQ(Entries(dir.Path()), expected) << "what the run left in the folder";
    EXPECT_TRUE(fs::is_character_file("/dev/null")) << "the device is still a device";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, Hostile,
    ::testing::Values(
        HostileCase{"SheetOverDevice", {"sheet", "$/S0000.TGA", "$/null.png"}, 1, {"$/null.png: is a character device"}, {}},
        HostileCase{"SheetOverFifo", {"sheet", "$/S0000.TGA", "$/fifo.png"}, 1, {"$/fifo.png: is a FIFO"}, {}},
        HostileCase{"SheetOverSocket", {"sheet", "$/S0000.TGA", "$/sock.png"}, 1, {"$/sock.png: is a socket"}, {}},
        HostileCase{"SheetOverFolder", {"sheet", "$/S0000.TGA", "$/folder.png"}, 1, {"$/folder.png: is a folder"}, {}},
        HostileCase{"SheetThroughLink", {"sheet", "$/S0000.TGA", "$/link.png"}, 0, {}, {"target.png|f"}},
        HostileCase{"VideoOverFifo", {"export", "$/S0000.TGA", "$/fifo.avi"}, 1, {"$/fifo.avi: is a FIFO"}, {}},
        HostileCase{"VideoOverDevice", {"export", "$/S0000.TGA", "$/null.avi"}, 1, {"$/null.avi: is a character device"}, {}},
        HostileCase{"VideoThroughLink", {"export", "$/S0000.TGA", "$/link.avi"}, 0, {}, {"target.avi|f"}},
        HostileCase{"PatternOverFifo", {"export", "$/S0000.TGA", "$/p%d.png", "--start", "1"}, 1, {"$/p1.png: is a FIFO"}, {}}),
    [](const auto& p) { return std::string(p.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Containers, Hostile,
    ::testing::Values(
        HostileCase{"Ffv1InMp4", {"export", "$/S0000.TGA", "$/x.mp4", "--codec", "ffv1"}, 1,
                    {"$/x.mp4: a mp4 file cannot hold ffv1 video"}, {}},
        HostileCase{"RawvideoInY4m", {"export", "$/S0000.TGA", "$/x.y4m", "--codec", "rawvideo"}, 1,
                    {"$/x.y4m: a yuv4mpegpipe file cannot hold rawvideo"}, {}},
        HostileCase{"Y4mGetsYuv", {"export", "$/S0000.TGA", "$/x.y4m"}, 0, {}, {"x.y4m|f"}},
        HostileCase{"MissingFolderMade", {"export", "$/S0000.TGA", "$/none/x.avi"}, 0, {}, {"none/x.avi|f", "none|d"}}),
    [](const auto& p) { return std::string(p.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Numbers, Hostile,
    ::testing::Values(
        HostileCase{"EveryHuge", {"sheet", "$/S0000.TGA", "$/s.png", "--every", "9223372036854775807"}, 2,
                    {"--every needs a whole number from 1 to 2147483647"}, {}},
        HostileCase{"CountHuge", {"export", "$/S0000.TGA", "$/x.avi", "--start", "1", "--count", "9223372036854775807"}, 2,
                    {"--count needs a whole number from 1 to"}, {}},
        HostileCase{"CountOverflowsLong", {"export", "$/S0000.TGA", "$/x.avi", "--count", "99999999999999999999"}, 2,
                    {"--count needs a whole number"}, {}},
        HostileCase{"StartNegative", {"export", "$/S0000.TGA", "$/x.avi", "--start", "-1"}, 2, {"--start needs a whole number from 0"}, {}},
        HostileCase{"NumberWithSpace", {"export", "$/S0000.TGA", "$/x.avi", "--start", " 1"}, 2, {"--start needs a whole number"}, {}},
        HostileCase{"ColumnsHuge", {"sheet", "$/S0000.TGA", "$/s.png", "--columns", "4294967297"}, 2, {"--columns needs a whole number"}, {}},
        HostileCase{"DepthHuge", {"import", "$/S0000.TGA", "$/o/O0000.TGA", "--depth", "4294967320"}, 2, {"--depth"}, {}}),
    [](const auto& p) { return std::string(p.param.label); });

// libav speaks through the tool's level: nothing by default, each message once with --verbose.
INSTANTIATE_TEST_SUITE_P(
    LibavLog, Hostile,
    ::testing::Values(
        HostileCase{"MkvSaysNothing", {"export", "$/S0000.TGA", "$/x.mkv"}, 0, {}, {"x.mkv|f"}, {"libav", "matroska"}},
        HostileCase{"MjpegSaysNothing", {"export", "$/S0000.TGA", "$/x.avi", "--codec", "mjpeg"}, 0, {}, {"x.avi|f"},
                    {"libav", "swscaler"}},
        HostileCase{"QuietAndVerbose", {"export", "$/S0000.TGA", "$/x.avi", "-q", "--verbose"}, 2, {"contradict"}, {}}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(ToolTest, VerboseShowsEachLibavMessageOnce) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(5, FrameShape{}));
    RunResult r = Tool({"export", path, File("x.avi"), "--codec", "mjpeg", "--verbose"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::size_t first = r.err.find("libav swscaler: deprecated pixel format");
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("libav swscaler: deprecated pixel format", first + 1), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tooltest
