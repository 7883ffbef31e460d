// hostile_test.cpp: hostile command lines and files through the built tool:
// each case is checked for its exit code, its message, and what is left in
// the scratch folder afterwards (entries by name and kind, nothing else new).
#include <sys/mount.h>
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
    // Links are not followed: the iterator does not descend into linked folders by default, and
    // symlink_status looks at the link itself.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        fs::file_status st = e.symlink_status();
        // st describes the entry and not its target, so null.png is l here and not c. Block
        // devices share the letter c, and a kind not named here counts as f.
        char kind = fs::is_symlink(st) ? 'l' : fs::is_directory(st) ? 'd' : fs::is_fifo(st) ? 'p'
                  : fs::is_socket(st) ? 's' : fs::is_character_file(st) || fs::is_block_file(st) ? 'c' : 'f';
        // The path is relative to dir, which is the form the tables use: a video in a new folder
        // reads none/x.avi|f, and the folder adds its own entry none|d. Being sets, two listings
        // compare equal whatever order the folder was read in.
        out.insert(e.path().lexically_relative(dir).string() + "|" + kind);
    }
    return out;
}

// Leaves a socket file at path. bind creates the entry, and closing the descriptor does not remove
// it, so it stays for the test to run into. The function returns void because ASSERT_EQ can be
// used only in such functions; a failed one ends this helper but not its caller.
void MakeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    ::close(fd);
}

// One command line with what it must print and leave. added is compared strictly: an empty list
// means the folder must list exactly as before, which is how the refusal cases show that no
// half-made file, temporary file or new folder stays.
struct HostileCase {
    const char* label;
    std::vector<std::string> args;  // $ stands for the scratch folder
    int code;
    std::vector<std::string> says;   // each in stderr
    std::vector<std::string> added;  // "name|kind" entries the run may add; nothing else may change
    // This and never have defaults so that a table row can stop after added.
    std::vector<std::string> prints = {};  // each in stdout
    // These texts are searched for as they stand; unlike says and prints, $ is not expanded in
    // them.
    std::vector<std::string> never = {};   // none of these in stderr
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as a dump of the struct's bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

// A grey frame of the given size, every pixel 128.
void WriteGreyFrame(const std::string& file, int width, int height) {
    tgatest::TgaBuilder tga(TGA_TYPE_GREY, width, height, 8);
    // At depth 8 a unit is one byte, so a row is width bytes. For the 1 x 30000 frames that makes
    // 30000 rows of a single byte.
    for (int y = 0; y < height; ++y) tga.Row(Bytes(std::size_t(width), 128));
    tgatest::WriteFileBytes(file, tga.Build());
}

// The scratch folder: S0000..S0002 (24-bit 40 x 30); G0000..G0002 and
// G0004..G0006 (a gap at 3); B0000, B0001 (not a TGA image), B0002; P0000..
// P0002 (8-bit); A0000..A0001 (32-bit with 8 alpha bits); T0000..T0004 (grey,
// 1 x 30000); FIFOs, a socket, links to the system's null device, a folder,
// links to files not yet there, plain text.
class Hostile : public ToolTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        // A skip in the base SetUp returns from that function only, so this one has to ask and
        // stop by itself.
        if (IsSkipped()) return;
        WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{}), "S");
        // Seven frames are written and the fourth is taken away: G0000 to G0002 form the series
        // that starts at 0, and G0004 to G0006 a later run, which the Gaps cases expect to be
        // reported but not joined on.
        WriteSeries(dir.Path(), std::vector<FrameShape>(7, FrameShape{16, 12, 24}), "G");
        fs::remove(File("G0003.TGA"));
        WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{}), "B");
        // Opening the stream truncates the good frame written above, so the number stays taken
        // while the contents stop being an image.
        std::ofstream(File("B0001.TGA")) << "this is not an image";
        WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{24, 16, 8}), "P");
        WriteSeries(dir.Path(), std::vector<FrameShape>(2, FrameShape{20, 10, 32, true}), "A");
        // In proportion, a 160-pixel-wide thumbnail of these would be 160 * 30000 = 4800000 pixels
        // high, which brings in the cell height limit seen in the sheet cases.
        for (int k = 0; k < 5; ++k) WriteGreyFrame(File("T000" + std::to_string(k) + ".TGA"), 1, 30000);
        // Opening a FIFO normally blocks until the other end is opened, so a tool that opened one
        // of these could hang instead of failing. p1.png sits in the middle of what the pattern
        // p%d.png writes, and F0000.TGA serves both as an import's output and as a series to read.
        for (const char* fifo : {"fifo.png", "fifo.avi", "p1.png", "F0000.TGA"}) ASSERT_EQ(::mkfifo(File(fifo).c_str(), 0644), 0);
        MakeSocket(File("sock.png"));
        // A tool that renamed its finished file over the link's target could replace the system's
        // own device when run as root; the test therefore looks at /dev/null itself afterwards.
        fs::create_symlink("/dev/null", File("null.png"));
        fs::create_symlink("/dev/null", File("null.avi"));
        fs::create_directory(File("folder.png"));
        // The target does not exist yet and is relative, so it is looked up beside the link.
        // Writing through link.png must make target.png and leave the link a link.
        fs::create_symlink("target.png", File("link.png"));
        fs::create_symlink("target.avi", File("link.avi"));
        std::ofstream(File("notes.txt")) << "plain text";
        fs::create_symlink("loop.tga", File("loop.tga"));
        // An input frame under a video's name. Comparing path strings would not reveal that
        // writing frame.avi means writing S0001.TGA; the link has to be resolved.
        fs::create_symlink("S0001.TGA", File("frame.avi"));
    }
};

TEST_P(Hostile, ExitCodeMessageAndWhatIsLeft) {
    const HostileCase& c = GetParam();
    // Taken after SetUp and before the tool runs, so the difference between the two listings is
    // the tool's doing.
    std::set<std::string> before = Entries(dir.Path());
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Expand(a));
    RunResult r = Tool(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const std::string& s : c.says) EXPECT_NE(r.err.find(Expand(s)), std::string::npos) << "wanted: " << s << "\n" << r.err;
    for (const std::string& s : c.prints) EXPECT_NE(r.out.find(Expand(s)), std::string::npos) << "wanted: " << s << "\n" << r.out;
    for (const std::string& s : c.never) EXPECT_EQ(r.err.find(s), std::string::npos) << "unwanted: " << s << "\n" << r.err;
    // The final comparison works both ways: an entry that vanished, one that is extra and one
    // whose kind changed each make the sets differ. Contents are not part of it.
    std::set<std::string> expected = before;
    expected.insert(c.added.begin(), c.added.end());
    EXPECT_EQ(Entries(dir.Path()), expected) << "what the run left in the folder";
    // The device lies outside the scratch folder, so the listings cannot show its loss.
    EXPECT_TRUE(fs::is_character_file("/dev/null")) << "the device is still a device";
    for (const std::string& e : c.added) {
        // Only added entries that are regular files are measured; for none|d there is no file size
        // to ask for. The length test keeps size() - 2 from wrapping below zero on a very short
        // entry.
        if (e.size() > 2 && e.substr(e.size() - 2) == "|f") {
            EXPECT_GT(fs::file_size(File(e.substr(0, e.size() - 2))), 0u) << e << " is not empty";
        }
    }
}

// A refused output must leave nothing, hence the empty added lists. With p%d.png, p0.png is free
// and p1.png is a FIFO, yet p0.png must not appear. Importing G0004 onward to G0003.TGA would
// write the free G0003 first and then G0004, one of its own inputs, so it is turned down with
// G0003 still missing. The two ThroughLink rows are the ones that succeed: writing through a link
// whose target is not there yet is allowed.
INSTANTIATE_TEST_SUITE_P(
    Outputs, Hostile,
    ::testing::Values(
        HostileCase{"SheetOverDevice", {"sheet", "$/S0000.TGA", "$/null.png"}, 1, {"$/null.png: is a character device"}, {}},
        HostileCase{"SheetOverFifo", {"sheet", "$/S0000.TGA", "$/fifo.png"}, 1, {"$/fifo.png: is a FIFO"}, {}},
        HostileCase{"SheetOverSocket", {"sheet", "$/S0000.TGA", "$/sock.png"}, 1, {"$/sock.png: is a socket"}, {}},
        HostileCase{"SheetOverFolder", {"sheet", "$/S0000.TGA", "$/folder.png"}, 1, {"$/folder.png: is a folder"}, {}},
        HostileCase{"SheetThroughLink", {"sheet", "$/S0000.TGA", "$/link.png"}, 0, {}, {"target.png|f"}},
        HostileCase{"SheetNotAPicture", {"sheet", "$/S0000.TGA", "$/sheet.txt"}, 2, {"must end in .png"}, {}},
        HostileCase{"VideoOverFifo", {"export", "$/S0000.TGA", "$/fifo.avi"}, 1, {"$/fifo.avi: is a FIFO"}, {}},
        HostileCase{"VideoOverDevice", {"export", "$/S0000.TGA", "$/null.avi"}, 1, {"$/null.avi: is a character device"}, {}},
        HostileCase{"VideoThroughLink", {"export", "$/S0000.TGA", "$/link.avi"}, 0, {}, {"target.avi|f"}},
        HostileCase{"PictureOverDevice", {"export", "$/S0000.TGA", "$/null.png"}, 1, {"$/null.png: is a character device"}, {}},
        HostileCase{"PatternFifoMidway", {"export", "$/S0000.TGA", "$/p%d.png"}, 1, {"$/p1.png: is a FIFO"}, {}},
        HostileCase{"PatternOverFifo", {"export", "$/S0000.TGA", "$/p%d.png", "--start", "1"}, 1, {"$/p1.png: is a FIFO"}, {}},
        HostileCase{"PictureOverItsInput", {"export", "$/S0000.TGA", "$/S0002.TGA", "--start", "1"}, 1,
                    {"$/S0002.TGA: is $/S0002.TGA, which this run reads"}, {}},
        HostileCase{"PatternOverItsInput", {"export", "$/S0000.TGA", "$/S%04d.TGA"}, 1, {"$/S0000.TGA: is $/S0000.TGA, which this run reads"}, {}},
        HostileCase{"VideoOverItsInput", {"export", "$/S0000.TGA", "$/frame.avi"}, 1, {"$/frame.avi: is $/S0001.TGA, which this run reads"}, {}},
        HostileCase{"ImportOverItsInput", {"import", "$/G0004.TGA", "$/G0005.TGA", "$/G0004.TGA"}, 1, {"$/G0004.TGA: is $/G0004.TGA, which this run reads"}, {}},
        HostileCase{"ImportOntoItsLaterFrames", {"import", "$/S0000.TGA", "$/S0001.TGA"}, 1,
                    {"$/S0001.TGA: is $/S0001.TGA, which this run reads"}, {}},
        HostileCase{"ImportRenumberedInPlace", {"import", "$/S0000.TGA", "$/S%04d.TGA", "--start-number", "1"}, 1,
                    {"$/S0001.TGA: is $/S0001.TGA, which this run reads"}, {}},
        HostileCase{"ImportOverItsInputRefusedBeforeWriting", {"import", "$/G0004.TGA", "$/G0003.TGA"}, 1,
                    {"$/G0004.TGA: is $/G0004.TGA, which this run reads"}, {}},
        HostileCase{"ImportOverFifo", {"import", "$/S0000.TGA", "$/F0000.TGA"}, 1, {"$/F0000.TGA: is a FIFO"}, {}}),
    [](const auto& p) { return std::string(p.param.label); });

// One picture name means one real picture of that type, and the tool says which frame.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Hostile,
    ::testing::Values(
        HostileCase{"PngOfASeries", {"export", "$/S0000.TGA", "$/one.png"}, 0,
                    {"$/one.png is one PNG picture, so it holds frame 0 ($/S0000.TGA) only"}, {"one.png|f"},
                    {"$/one.png: one PNG picture of frame 0 ($/S0000.TGA)"}},
        HostileCase{"JpegOfOneFrame", {"export", "$/S0000.TGA", "$/one.jpg", "--start", "2", "--count", "1"}, 0, {},
                    {"one.jpg|f"}, {"one JPEG picture of frame 2 ($/S0002.TGA)"}, {"holds frame"}},
        HostileCase{"TiffOf8Bit", {"export", "$/P0000.TGA", "$/one.tif", "--count", "1"}, 0, {}, {"one.tif|f"}, {"one TIFF picture"}},
        HostileCase{"BmpPattern", {"export", "$/S0000.TGA", "$/b%d.bmp"}, 0, {}, {"b0.bmp|f", "b1.bmp|f", "b2.bmp|f"}},
        HostileCase{"JpegPattern", {"export", "$/S0000.TGA", "$/j%d.jpg", "--count", "2"}, 0, {}, {"j0.jpg|f", "j1.jpg|f"}},
        HostileCase{"VideoOfTheLongestName", {"export", "$/S0000.TGA", "$/" + std::string(251, 'v') + ".avi"}, 0, {},
                    {std::string(251, 'v') + ".avi|f"}},
        HostileCase{"PictureOfTheLongestName", {"export", "$/S0000.TGA", "$/" + std::string(251, 'p') + ".png"}, 0, {},
                    {std::string(251, 'p') + ".png|f"}},
        HostileCase{"PatternOfAVideo", {"export", "$/S0000.TGA", "$/v%d.avi"}, 2, {"must end in an image extension"}, {}}),
    [](const auto& p) { return std::string(p.param.label); });

// An explicit --codec that the container cannot hold is refused, while without one the tool picks
// something that fits: yuv444p for y4m, pal8 for gif. A missing output folder is created, so
// MissingFolderMade lists both the folder and the video; when the first frame wanted is the bad
// B0001, the folder pngs is not left behind.
INSTANTIATE_TEST_SUITE_P(
    Containers, Hostile,
    ::testing::Values(
        HostileCase{"Ffv1InMp4", {"export", "$/S0000.TGA", "$/x.mp4", "--codec", "ffv1"}, 1,
                    {"$/x.mp4: the mp4 container cannot hold ffv1 video"}, {}},
        HostileCase{"RawvideoInY4m", {"export", "$/S0000.TGA", "$/x.y4m", "--codec", "rawvideo"}, 1,
                    {"$/x.y4m: the yuv4mpegpipe container cannot hold rawvideo"}, {}},
        HostileCase{"Y4mGetsYuv", {"export", "$/S0000.TGA", "$/x.y4m"}, 0, {}, {"x.y4m|f"}, {"yuv444p"}},
        HostileCase{"EightBitToGif", {"export", "$/P0000.TGA", "$/x.gif"}, 0, {}, {"x.gif|f"}, {"gif pal8"}},
        HostileCase{"ColourToGif", {"export", "$/S0000.TGA", "$/x.gif"}, 0, {}, {"x.gif|f"}, {"gif pal8"}},
        HostileCase{"EightBitPngInMov", {"export", "$/P0000.TGA", "$/x.mov", "--codec", "png"}, 0, {}, {"x.mov|f"}, {"png pal8"}},
        HostileCase{"MissingFolderMade", {"export", "$/S0000.TGA", "$/none/x.avi"}, 0, {}, {"none/x.avi|f", "none|d"}},
        HostileCase{"BadFirstFrameIntoFolder", {"export", "$/B0000.TGA", "$/pngs/", "--start", "1"}, 1,
                    {"$/B0001.TGA: "}, {}}),
    [](const auto& p) { return std::string(p.param.label); });

// Cut to 32 bits, 4294967297 would become 1 and 4294967320 would become 24, both valid values, so
// they must be judged in full. --start 1 plus --count 2147483647 must not overflow when added.
// Numbering three frames from 2147483646 gives 2147483646, 2147483647 and 2147483648, so only the
// third, S0002, is past the limit. The tall frames' cells stop at four times their width: 160 x
// 640, or 4096 x 16384, and five of the latter stack to 81920 pixels, more than 65535.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Hostile,
    ::testing::Values(
        HostileCase{"EveryHuge", {"sheet", "$/S0000.TGA", "$/s.png", "--every", "9223372036854775807"}, 2,
                    {"--every needs a whole number from 1 to 2147483647"}, {}},
        HostileCase{"EveryLargest", {"sheet", "$/S0000.TGA", "$/s.png", "--every", "2147483647"}, 0, {}, {"s.png|f"},
                    {"1 of 3 frames"}},
        HostileCase{"CountHuge", {"export", "$/S0000.TGA", "$/x.avi", "--start", "1", "--count", "9223372036854775807"}, 2,
                    {"--count needs a whole number from 1 to"}, {}},
        HostileCase{"CountLargest", {"export", "$/S0000.TGA", "$/x.avi", "--start", "1", "--count", "2147483647"}, 1,
                    {"the series has 3 frames", "goes past its end"}, {}},
        HostileCase{"StartLargest", {"export", "$/S0000.TGA", "$/x.avi", "--start", "2147483647", "--count", "2147483647"}, 1,
                    {"goes past its end"}, {}},
        HostileCase{"CountOverflowsLong", {"export", "$/S0000.TGA", "$/x.avi", "--count", "99999999999999999999"}, 2,
                    {"--count needs a whole number"}, {}},
        HostileCase{"StartNegative", {"export", "$/S0000.TGA", "$/x.avi", "--start", "-1"}, 2, {"--start needs a whole number from 0"}, {}},
        HostileCase{"NumberWithSpace", {"export", "$/S0000.TGA", "$/x.avi", "--start", " 1"}, 2, {"--start needs a whole number"}, {}},
        HostileCase{"ColumnsHuge", {"sheet", "$/S0000.TGA", "$/s.png", "--columns", "4294967297"}, 2, {"--columns needs a whole number"}, {}},
        HostileCase{"WidthHuge", {"sheet", "$/S0000.TGA", "$/s.png", "--width", "100000"}, 2, {"--width needs a whole number from 32 to 4096"}, {}},
        HostileCase{"DepthHuge", {"import", "$/S0000.TGA", "$/o/O0000.TGA", "--depth", "4294967320"}, 2, {"--depth"}, {}},
        HostileCase{"PatternNumberPastLong", {"export", "$/S0000.TGA", "$/f%d.png", "--start-number", "2147483646"}, 1,
                    {"$/f%d.png: the file number 2147483648 of frame $/S0002.TGA would be past 2147483647"}, {}},
        HostileCase{"FpsClampedByLibav", {"export", "$/S0000.TGA", "$/x.avi", "--fps", "1000000000"}, 2, {"--fps 1000000000 is outside"}, {}},
        HostileCase{"TallFramesSheet", {"sheet", "$/T0000.TGA", "$/s.png"}, 0, {}, {"s.png|f"}, {"thumbnails of 160 x 640"}},
        HostileCase{"SheetTooLarge", {"sheet", "$/T0000.TGA", "$/s.png", "--width", "4096", "--columns", "1"}, 1,
                    {"$/s.png: a sheet of 1 x 5 cells of 4096 x 16384 would be", "more than 65535 on a side"}, {}}),
    [](const auto& p) { return std::string(p.param.label); });

// Refusals name the file and the real reason, and leave nothing behind.
INSTANTIATE_TEST_SUITE_P(
    Messages, Hostile,
    ::testing::Values(
        HostileCase{"EmptyOut", {"export", "$/S0000.TGA", ""}, 2, {"an empty argument names no file"}, {}},
        HostileCase{"EmptyPath", {"sheet", "", "$/s.png"}, 2, {"an empty argument names no file"}, {}},
        HostileCase{"ImportStartPastTheInput", {"import", "$/S0000.TGA", "$/new/N0000.TGA", "--start", "5"}, 1,
                    {"$/S0000.TGA: --start 5 skips every picture the input holds; nothing written"}, {}},
        HostileCase{"ImportCountPastTheInput", {"import", "$/S0000.TGA", "$/N0000.TGA", "--count", "7"}, 0,
                    {"--count 7 asks for more pictures than the input holds from picture 0: 3 written"},
                    {"N0000.TGA|f", "N0001.TGA|f", "N0002.TGA|f"}},
        HostileCase{"InfoOnAFifo", {"info", "$/F0000.TGA"}, 1, {"$/F0000.TGA: is not a regular file"}, {}},
        HostileCase{"InfoOnALinkLoop", {"info", "$/loop.tga"}, 1, {"$/loop.tga: too many levels of symbolic links"}, {}},
        HostileCase{"InfoOnAFolderOfSeries", {"info", "$"}, 2, {"$ holds", "series; name one of them"}, {}},
        HostileCase{"InfoOnAFolderOfNone", {"info", "$/folder.png"}, 1, {"$/folder.png: the folder holds no TGA files"}, {}},
        HostileCase{"ImportOutNotTga", {"import", "$/S0000.TGA", "$/new/out.png"}, 2, {"OUT $/new/out.png must name a .TGA file"}, {}},
        HostileCase{"ImportPatternOfHex", {"import", "$/S0000.TGA", "$/new/F%04x.TGA"}, 2, {"OUT pattern $/new/F%04x.TGA needs exactly one %d"}, {}},
        HostileCase{"ImportPatternOfTwoNumbers", {"import", "$/S0000.TGA", "$/new/F%04d%04d.TGA"}, 2, {"needs exactly one %d"}, {}},
        HostileCase{"ImportPatternLeftAligned", {"import", "$/S0000.TGA", "$/new/F%-4d.TGA"}, 2, {"needs exactly one %d"}, {}},
        HostileCase{"ImportTenDigits", {"import", "$/S0000.TGA", "$/new/F%010d.TGA"}, 2,
                    {"gives frame names with 10 digits; the module numbers frames with at most 9"}, {}},
        HostileCase{"ImportTenDigitName", {"import", "$/S0000.TGA", "$/new/F0000000000.TGA"}, 2, {"at most 9"}, {}},
        HostileCase{"ExportNumberInFolder", {"export", "$/S0000.TGA", "$/d%02d/x.png"}, 2, {"OUT pattern $/d%02d/x.png has its number in a folder name"}, {}},
        HostileCase{"ImportNumberInFolder", {"import", "$/S0000.TGA", "$/i%02d/F0000.TGA"}, 2,
                    {"OUT pattern $/i%02d/F0000.TGA has its number in a folder name"}, {}},
        HostileCase{"ExportHashesInFolderAreItsName", {"export", "$/S0000.TGA", "$/d##/x#.png", "--count", "1"}, 0, {},
                    {"d##|d", "d##/x0.png|f"}},
        HostileCase{"ExportPatternTooWide", {"export", "$/S0000.TGA", "$/f%020d.png"}, 2, {"asks for 20 digits; a pattern takes at most 19"}, {}},
        HostileCase{"ExportPatternWidest", {"export", "$/S0000.TGA", "$/f%019d.png"}, 0, {},
                    {"f0000000000000000000.png|f", "f0000000000000000001.png|f", "f0000000000000000002.png|f"}},
        HostileCase{"ImportOutFolder", {"import", "$/S0000.TGA", "$/folder.png"}, 2, {"OUT $/folder.png is a folder"}, {}},
        HostileCase{"ImportMissingInput", {"import", "$/none.png", "$/new/N0000.TGA"}, 1, {"$/none.png: no such picture or video file"}, {}},
        HostileCase{"ImportUnreadableInput", {"import", "$/notes.txt", "$/new/sub/N0000.TGA"}, 1, {"$/notes.txt: cannot open it as a picture or video"}, {}},
        HostileCase{"ExportPastAGap", {"export", "$/G0000.TGA", "$/x.avi", "--start", "4"}, 1,
                    {"the series has 3 frames", "series ends at G0002.TGA; G0004.TGA .. G0006.TGA also exist (3 files) (G0003.TGA missing)"}, {}},
        HostileCase{"QuietAndVerbose", {"export", "$/S0000.TGA", "$/x.avi", "-q", "--verbose"}, 2, {"contradict"}, {}},
        HostileCase{"OnErrorUnknown", {"export", "$/S0000.TGA", "$/x.avi", "--on-error", "ignore"}, 2, {"--on-error takes stop, skip, hold or black"}, {}}),
    [](const auto& p) { return std::string(p.param.label); });

// Nothing is cut short without a word: gaps, bad frames, alpha.
INSTANTIATE_TEST_SUITE_P(
    Gaps, Hostile,
    ::testing::Values(
        HostileCase{"InfoSaysWhereTheSeriesEnds", {"info", "$/G0000.TGA"}, 0, {}, {},
                    {"series ends at G0002.TGA; G0004.TGA .. G0006.TGA also exist (3 files) (G0003.TGA missing)"}},
        HostileCase{"ExportSaysWhereTheSeriesEnds", {"export", "$/G0000.TGA", "$/x.avi"}, 0,
                    {"series ends at G0002.TGA; G0004.TGA .. G0006.TGA also exist"}, {"x.avi|f"}, {"x.avi: 3 frames"}},
        HostileCase{"InfoFramesMarksTheBadOne", {"info", "$/B0000.TGA", "--frames"}, 1,
                    {"1 of 3 frames cannot be read; the first is $/B0001.TGA: not a TGA image"}, {},
                    {"BAD: not a TGA image", "$/B0002.TGA", "24 bit true-colour, raw, bottom-left origin"}},
        HostileCase{"InfoFramesShowsAlpha", {"info", "$/A0000.TGA", "--frames"}, 0, {}, {},
                    {"[32 bit true-colour, 8 alpha bits, run-length, top-left origin]"}},
        HostileCase{"SheetCrossesOutTheBadOne", {"sheet", "$/B0000.TGA", "$/s.png"}, 0,
                    {"1 frame cannot be read and show as crossed-out cells; the first: $/B0001.TGA"}, {"s.png|f"}},
        HostileCase{"ExportStopsAndKeeps", {"export", "$/B0000.TGA", "$/x.avi"}, 1,
                    {"$/B0001.TGA: not a TGA image", "$/x.avi is kept, a valid video of the 1 frames before it"}, {"x.avi|f"}},
        HostileCase{"ExportSkips", {"export", "$/B0000.TGA", "$/x.avi", "--on-error", "skip"}, 0,
                    {"1 bad frame left out; the first: $/B0001.TGA"}, {"x.avi|f"}, {"x.avi: 2 frames"}},
        HostileCase{"ExportHolds", {"export", "$/B0000.TGA", "$/x.avi", "--on-error", "hold"}, 0,
                    {"replaced by the frame before"}, {"x.avi|f"}, {"x.avi: 3 frames"}},
        HostileCase{"ExportBlackPictures", {"export", "$/B0000.TGA", "$/f%d.png", "--on-error", "black"}, 0,
                    {"replaced by black"}, {"f0.png|f", "f1.png|f", "f2.png|f"}},
        HostileCase{"PictureOfASkippedFrame", {"export", "$/B0000.TGA", "$/one.png", "--start", "1", "--on-error", "skip"}, 1,
                    {"1 bad frame left out", "$/B0000.TGA: none of the frames asked for can be read; nothing written"}, {}},
        HostileCase{"FolderOfSkippedFrames", {"export", "$/B0000.TGA", "$/pngs/", "--start", "1", "--count", "1", "--on-error", "skip"}, 1,
                    {"$/B0000.TGA: none of the frames asked for can be read; nothing written"}, {}},
        HostileCase{"PatternOfSkippedFrames", {"export", "$/B0000.TGA", "$/q/p%d.png", "--frames", "1-1", "--on-error", "skip"}, 1,
                    {"$/B0000.TGA: none of the frames asked for can be read; nothing written"}, {}},
        HostileCase{"ExportSaysAlphaIsDropped", {"export", "$/A0000.TGA", "$/x.avi"}, 0,
                    {"$/A0000.TGA holds 8 alpha bits per pixel", "alpha is dropped"}, {"x.avi|f"}}),
    [](const auto& p) { return std::string(p.param.label); });

// libav speaks through the tool's level: nothing by default, each message once with --verbose.
INSTANTIATE_TEST_SUITE_P(
    LibavLog, Hostile,
    ::testing::Values(
        HostileCase{"MkvSaysNothing", {"export", "$/S0000.TGA", "$/x.mkv"}, 0, {}, {"x.mkv|f"}, {}, {"libav", "matroska"}},
        HostileCase{"MjpegSaysNothing", {"export", "$/S0000.TGA", "$/x.avi", "--codec", "mjpeg"}, 0, {}, {"x.avi|f"}, {},
                    {"libav", "swscaler"}},
        HostileCase{"X264QuietIsQuiet", {"export", "$/S0000.TGA", "$/x.mkv", "--codec", "libx264", "-q"}, 0, {}, {"x.mkv|f"}, {},
                    {"libav", "x264", "frame"}}),
    [](const auto& p) { return std::string(p.param.label); });

// Encoders with loggers of their own (libx265, SVT-AV1) follow the tool's
// level: --quiet leaves stderr empty, --verbose shows their information.
TEST_F(ToolTest, EncodersWithTheirOwnLoggersFollowTheLevel) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{64, 64, 24}));  // SVT-AV1: 64 x 64 at least
    for (const std::string codec : {"libx265", "libsvtav1"}) {
        RunResult r = Tool({"export", path, File("q.mkv"), "--codec", codec, "--quiet"});
        // An encoder that this libavcodec was built without is passed over. Both the code and the
        // message must match, so a code 2 for another reason still fails below.
        if (r.code == 2 && r.err.find("no encoder named") != std::string::npos) continue;  // not in this libavcodec
        EXPECT_EQ(r.code, 0) << codec << ": " << r.err;
        EXPECT_EQ(r.err, "") << codec;
        r = Tool({"export", path, File("n.mkv"), "--codec", codec});
        EXPECT_EQ(r.code, 0) << codec << ": " << r.err;
        EXPECT_EQ(r.err.find("[info]"), std::string::npos) << codec << ": " << r.err;
    }
}

TEST_F(ToolTest, VerboseShowsEachLibavMessageOnce) {
    // Five frames are converted, so a message passed on for each of them would be found a second
    // time below.
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(5, FrameShape{}));
    RunResult r = Tool({"export", path, File("x.avi"), "--codec", "mjpeg", "--verbose"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::size_t first = r.err.find("libav swscaler: deprecated pixel format");
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("libav swscaler: deprecated pixel format", first + 1), std::string::npos) << r.err;
}

// A picture name gets a real picture: PNG with the module's colours, others by
// their magic bytes and the codec ffprobe finds (never a JPEG under another
// name, as libavformat's image muxer writes for names it has no type for).
TEST_F(ToolTest, OnePictureIsARealPictureOfThatType) {
    // The frames differ in size, so the width alone tells which one a picture shows: 40 for frame
    // 0, 33 for frame 1.
    std::string path = WriteSeries(dir.Path(), {FrameShape{40, 30, 24}, FrameShape{33, 20, 8}});
    std::vector<ModuleFrame> frames = ReadModuleFrames(path);
    ASSERT_EQ(Tool({"export", path, File("one.png"), "--start", "1"}).code, 0);
    RgbImage png = ReadPng(File("one.png"));
    EXPECT_EQ(png.width, 33);
    EXPECT_EQ(png.rgb, frames[1].rgb);
    struct Kind {
        std::string name;
        std::size_t at;     // where the magic bytes stand
        std::string magic;
        const char* codec;  // as ffprobe names it
        const char* type;   // as the tool names it
    };
    // AVIF is checked from byte 4 because such a file opens with a four-byte box size, and ftyp
    // and the brand follow it.
    const Kind kinds[] = {{"one.jpg", 0, "\xFF\xD8\xFF", "mjpeg", "JPEG"}, {"one.tif", 0, "II*", "tiff", "TIFF"},
                          {"one.bmp", 0, "BM", "bmp", "BMP"},              {"one.ppm", 0, "P6", "ppm", "PPM"},
                          {"one.tga", 0, "", "targa", "TGA"},              {"one.avif", 4, "ftypavif", "av1", "AVIF"}};
    for (const Kind& k : kinds) {
        RunResult r = Tool({"export", path, File(k.name)});
        ASSERT_EQ(r.code, 0) << k.name << ": " << r.err;
        EXPECT_NE(r.out.find(File(k.name) + ": one " + k.type + " picture of frame 0"), std::string::npos) << r.out;
        Bytes bytes = testsupport::ReadFileBytes(File(k.name));
        // Keeps the slice below inside the buffer; the furthest one ends at byte 4 + 8 = 12.
        ASSERT_GT(bytes.size(), 40u) << k.name;
        EXPECT_EQ(std::string(bytes.begin() + long(k.at), bytes.begin() + long(k.at + k.magic.size())), k.magic) << k.name;
        // ffmpeg reads it back as one picture of the frame's size.
        nlohmann::json probe = Probe(File(k.name));
        EXPECT_EQ(probe["codec_name"], k.codec) << k.name;
        EXPECT_EQ(probe["width"], 40) << k.name;
        EXPECT_EQ(probe["nb_read_frames"], "1") << k.name;
    }
}

struct PaletteCase {
    const char* label;
    const char* out;
    std::vector<std::string> options;
    const char* codec;
};

class PaletteCodecs : public ToolTest, public ::testing::WithParamInterface<PaletteCase> {};

// An 8-bit series reaches encoders that take palettes with its palettes: decoded, every pixel is the module's.
TEST_P(PaletteCodecs, DecodeToTheModulesPixels) {
    const PaletteCase& c = GetParam();
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(4, FrameShape{36, 20, 8, true}));
    std::vector<ModuleFrame> frames = ReadModuleFrames(path);
    std::vector<std::string> args = {"export", path, File(c.out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = Tool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // An exact match also rules out a conversion note or a warning: the palettes must go through
    // without a word.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Probe(File(c.out))["codec_name"], c.codec);
    Bytes decoded = FfmpegRgb(File(c.out));
    // The length is settled first because std::equal below is given no end for decoded. A frame is
    // 36 * 20 * 3 = 2160 bytes of RGB, so the four make 8640.
    ASSERT_EQ(decoded.size(), frames.size() * frames[0].rgb.size());
    for (std::size_t k = 0; k < frames.size(); ++k)
        EXPECT_TRUE(std::equal(frames[k].rgb.begin(), frames[k].rgb.end(), decoded.begin() + long(k * frames[0].rgb.size())))
            << "frame " << k;
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteCodecs,
                         ::testing::Values(PaletteCase{"Gif", "x.gif", {}, "gif"},
                                           PaletteCase{"PngInMkv", "x.mkv", {"--codec", "png"}, "png"},
                                           PaletteCase{"PngInMov", "x.mov", {"--codec", "png"}, "png"},
                                           PaletteCase{"ZmbvInAvi", "x.avi", {"--codec", "zmbv"}, "zmbv"}),
                         [](const auto& p) { return std::string(p.param.label); });

// hold repeats the frame before, black puts a black frame, skip leaves the frame out.
TEST_F(ToolTest, OnErrorReplacesTheBadFrame) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{}), "B");
    std::ofstream(File("B0001.TGA")) << "broken";
    // A one-frame series of its own, so that the reference does not depend on reading past the
    // broken file.
    std::vector<ModuleFrame> good = ReadModuleFrames(WriteSeries(dir.Path(), {FrameShape{}}, "R"));  // B0000's twin
    ASSERT_EQ(good.size(), 1u);
    std::size_t size = good[0].rgb.size();
    for (const char* policy : {"hold", "black", "skip"}) {
        std::string video = File(std::string(policy) + ".avi");
        RunResult r = Tool({"export", path, video, "--on-error", policy});
        ASSERT_EQ(r.code, 0) << policy << ": " << r.err;
        Bytes decoded = FfmpegRgb(video);
        // skip shortens the video to two frames; hold and black keep all three, so the last frame
        // stays at its time.
        ASSERT_EQ(decoded.size(), (std::string(policy) == "skip" ? 2 : 3) * size) << policy;
        // The slot where the bad frame would stand. Under skip it holds the frame after it, which
        // is not compared.
        Bytes second(decoded.begin() + long(size), decoded.begin() + long(2 * size));
        if (std::string(policy) == "hold") {
            EXPECT_EQ(second, good[0].rgb);
        } else if (std::string(policy) == "black") {
            EXPECT_EQ(second, Bytes(size, 0));
        }
    }
}

// info --json carries the series' end, every frame's state and its file header as data, for any path bytes.
TEST_F(ToolTest, JsonCarriesEndsBadFramesAndStrangeNames) {
    // The bytes FF and FE cannot occur in UTF-8, and JSON text must be valid Unicode, so the tool
    // has to escape them in some way. In this literal the n of name ends the second escape because
    // it is not a hex digit; a letter such as a would be taken into it.
    std::string folder = File("odd\xFF\xFEname");
    fs::create_directory(folder);
    // J0001 is then broken and J0003 removed. The series therefore ends after J0002 with three
    // frames, one of them bad, and J0004 remains as a later run of one file.
    WriteSeries(folder, {FrameShape{}, FrameShape{}, FrameShape{}, FrameShape{}, FrameShape{20, 10, 32, true}}, "J");
    std::ofstream(folder + "/J0001.TGA") << "broken";
    fs::remove(folder + "/J0003.TGA");
    RunResult r = Tool({"info", folder + "/J0000.TGA", "--json", "--frames"});
    // One unreadable frame makes the exit code 1, yet the JSON on stdout must still be whole.
    EXPECT_EQ(r.code, 1) << r.err;
    // With exceptions switched off, invalid text gives a discarded value instead of a throw, so
    // the next check can print the output.
    nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    // The doubled backslashes make the expected path hold four characters of text where the
    // folder's name has one byte.
    std::string escaped = dir.Path() + "/odd\\xFF\\xFEname/J0000.TGA";
    EXPECT_EQ(doc["file"]["path"], escaped);
    const nlohmann::json& end = doc["series_end"];
    EXPECT_EQ(end["next_state"], "missing");
    EXPECT_EQ(end["later_files"], 1);
    EXPECT_EQ(end["later_runs"][0]["count"], 1);
    ASSERT_EQ(doc["frames"].size(), 3u);
    EXPECT_EQ(doc["frames"][0]["ok"], true);
    EXPECT_EQ(doc["frames"][0]["file_header"]["origin"], "bottom-left");
    EXPECT_EQ(doc["frames"][1]["ok"], false);
    EXPECT_NE(doc["frames"][1]["error"].get<std::string>().find("AVIERR_BADFORMAT"), std::string::npos);
    // The file holds the six letters of "broken"; a TGA header takes 18 bytes.
    EXPECT_EQ(doc["frames"][1]["file_header_error"], "shorter than a TGA header (6 bytes)");
    EXPECT_EQ(doc["frames"][2]["ok"], true);
}

// Warnings about a damaged input show by default (once), not under --quiet; a clean input says nothing.
TEST_F(ToolTest, InputWarningsShowUnlessQuiet) {
    // Run needs its namespace: inside a test body the plain name would find the member Run of
    // testing::Test first. The picture comes from ffmpeg's built-in test source, so no image file
    // has to be kept with the tests.
    RunResult made = tooltest::Run({TGASEQ_FFMPEG, "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1", File("t.jpg")});
    ASSERT_EQ(made.code, 0) << made.err;
    Bytes jpeg = testsupport::ReadFileBytes(File("t.jpg"));
    RunResult clean = Tool({"import", File("t.jpg"), File("a/A0000.TGA")});
    ASSERT_EQ(clean.code, 0) << clean.err;
    // The same picture uncut must be silent, which ties the warning below to the damage.
    EXPECT_EQ(clean.err, "");
    // Half the file loses the end-of-image marker, and the decoder says EOI missing but still
    // delivers a picture. The import therefore succeeds with code 0 and a warning.
    testsupport::WriteFileBytes(File("cut.jpg"), Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)));
    RunResult cut = Tool({"import", File("cut.jpg"), File("b/B0000.TGA")});
    ASSERT_EQ(cut.code, 0) << cut.err;
    const std::string warning = "libav mjpeg: EOI missing";
    std::size_t at = cut.err.find(warning);
    EXPECT_NE(at, std::string::npos) << cut.err;
    EXPECT_EQ(cut.err.find(warning, at + warning.size()), std::string::npos) << "once: " << cut.err;
    RunResult quiet = Tool({"import", File("cut.jpg"), File("c/C0000.TGA"), "-q"});
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("EOI missing"), std::string::npos) << quiet.err;
}

// A picture with alpha: the import says once that alpha is dropped.
TEST_F(ToolTest, ImportSaysAlphaIsDropped) {
    // Half-transparent red in three frames, stored as PNG in Matroska so that the alpha survives
    // to the import. Three pictures with alpha must still give one note.
    RunResult made = tooltest::Run({TGASEQ_FFMPEG, "-v", "error", "-f", "lavfi", "-i", "color=c=red@0.5:s=16x8,format=rgba", "-frames:v", "3",
                          "-pix_fmt", "rgba", "-c:v", "png", File("a.mkv")});
    ASSERT_EQ(made.code, 0) << made.err;
    RunResult r = Tool({"import", File("a.mkv"), File("out/A0000.TGA")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::size_t at = r.err.find("alpha is dropped");
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("alpha is dropped", at + 1), std::string::npos) << r.err;
    // Alpha that is opaque everywhere loses nothing: no note.
    struct Case {
        const char* label;
        const char* source;
        const char* pixFmt;
        bool note;
    };
    // Both formats can carry alpha, pal8 in its palette entries, but the sources are opaque. The
    // note thus depends on the pixel values and not on the pixel format.
    for (const Case& c : {Case{"OpaqueRgba", "color=c=red:s=16x8", "rgba", false},
                          Case{"OpaquePalette", "color=c=blue:s=16x8", "pal8", false}}) {
        std::string png = File(std::string(c.label) + ".png");
        made = tooltest::Run({TGASEQ_FFMPEG, "-v", "error", "-f", "lavfi", "-i", c.source, "-frames:v", "1", "-pix_fmt", c.pixFmt, png});
        ASSERT_EQ(made.code, 0) << made.err;
        r = Tool({"import", png, File(std::string(c.label) + "/P0000.TGA")});
        ASSERT_EQ(r.code, 0) << c.label << ": " << r.err;
        EXPECT_EQ(r.err.find("alpha is dropped") != std::string::npos, c.note) << c.label << ": " << r.err;
    }
}

// Checks that folder holds only whole pictures and videos: no temporary or empty files.
void ExpectOnlyWholeFiles(const std::string& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        EXPECT_NE(name[0], '.') << "temporary file left: " << e.path();
        EXPECT_GT(e.file_size(), 0u) << "empty file left: " << e.path();
        if (e.path().extension() == ".png") {
            // Decoding the picture is what shows a cut-off PNG; a file size above zero would not.
            EXPECT_GT(ReadPng(e.path().string()).width, 0) << "half a PNG: " << e.path();
        }
    }
}

// A 128 KiB tmpfs on a folder of the scratch (as root; skipped where mounting is not allowed).
class FullDisk : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        if (IsSkipped()) return;
        fs::create_directory(disk_);
        // mount is tried only as root, and a refusal there, as in many containers, skips the test
        // as well. mounted_ stays false on that path, so TearDown has nothing to undo.
        if (::geteuid() != 0 || ::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=128k") != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        mounted_ = true;
    }
    void TearDown() override {
        // TearDown also runs after a skip, hence the flag. A mount point cannot be deleted, so the
        // mount must be gone before the scratch folder can be removed; MNT_DETACH takes it out of
        // the tree even if something still holds it open.
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    }
    // N0000.TGA, N0001.TGA, ...: count frames of noise, so that no encoder makes them small.
    std::string WriteNoiseSeries(int count, int width, int height) const {
        // A fixed start value gives the same noise on each run. It is set once, outside the loop,
        // so the sequence carries on from frame to frame instead of repeating.
        uint32_t seed = 12345;
        for (int k = 0; k < count; ++k) {
            tgatest::TgaBuilder tga(TGA_TYPE_TRUECOLOR, width, height, 24);
            for (int y = 0; y < height; ++y) {
                Bytes row(std::size_t(width) * 3);
                // A linear congruential step in unsigned arithmetic, which wraps by definition.
                // The top byte is used because the low bits of such a generator repeat after a few
                // steps and would compress well.
                for (BYTE& b : row) b = BYTE((seed = seed * 1103515245u + 12345u) >> 24);
                tga.Row(row);
            }
            char name[32];
            std::snprintf(name, sizeof name, "N%04d.TGA", k);
            tgatest::WriteFileBytes(File(name), tga.Build());
        }
        return File("N0000.TGA");
    }
    std::string disk_ = File("disk");
    bool mounted_ = false;
};

TEST_F(FullDisk, EveryOutputSaysTheDiskIsFullAndLeavesNothingBroken) {
    // 320 * 240 * 3 = 230400 bytes against 131072 on the disk.
    std::string path = WriteNoiseSeries(4, 320, 240);  // each frame takes more than the disk holds
    // In each of these lists OUT is at index 2, which the failure messages rely on. The second one
    // needs two new folders, and those must be gone again afterwards.
    const std::vector<std::vector<std::string>> runs = {
        {"export", path, disk_ + "/full.avi"},
        {"export", path, disk_ + "/sub/dir/full.avi"},
        {"export", path, disk_ + "/full.mkv", "--codec", "ffv1"},
        {"export", path, disk_ + "/pngs/"},
        {"export", path, disk_ + "/f%d.bmp"},
        {"sheet", path, disk_ + "/sheet.png", "--width", "1024"},
        {"import", path, disk_ + "/series/S0000.TGA"},
    };
    for (const std::vector<std::string>& args : runs) {
        RunResult r = Tool(args);
        EXPECT_EQ(r.code, 1) << args[2] << ": " << r.err;
        EXPECT_NE(r.err.find("the disk is full"), std::string::npos) << args[2] << ": " << r.err;
        EXPECT_EQ(r.err.find("Input/output error"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("libpng error"), std::string::npos) << "libpng's own line: " << r.err;
        ExpectOnlyWholeFiles(disk_);
        EXPECT_FALSE(fs::exists(disk_ + "/full.avi") || fs::exists(disk_ + "/full.mkv") || fs::exists(disk_ + "/sheet.png"));
        EXPECT_FALSE(fs::exists(disk_ + "/series")) << "a refused import leaves no folder";
        EXPECT_FALSE(fs::exists(disk_ + "/sub")) << "a failed video leaves no folder made for it";
        // Empties the disk so that the next run starts with its full 128 KiB and is not judged by
        // leftovers.
        for (const auto& e : fs::directory_iterator(disk_)) fs::remove_all(e.path());
    }
}

// Picture files that do not all fit: those left are the first frames in
// order, without a hole, and the message says which they are.
TEST_F(FullDisk, PicturesLeftAreAPrefixOfTheSeries) {
    // Each BMP takes 54 + 32 * 32 * 3 = 3126 bytes, so 60 of them need 187560, more than the
    // 131072 available.
    std::string path = WriteNoiseSeries(60, 32, 32);  // small files, so that the threads writing at once fit
    for (const std::string out : {"/pngs/", "/b%04d.bmp"}) {
        RunResult r = Tool({"export", path, disk_ + out});
        EXPECT_EQ(r.code, 1) << out << ": " << r.err;
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(disk_))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        // A folder is listed in no fixed order. Four-digit numbers sort as text in frame order, so
        // after this the k-th name should carry the number k.
        std::sort(names.begin(), names.end());
        // A full set of 60 would mean that the disk never filled.
        ASSERT_LT(names.size(), 60u);
        for (std::size_t k = 0; k < names.size(); ++k) {
            char want[32];
            std::snprintf(want, sizeof want, out == "/pngs/" ? "N%04zu.png" : "b%04zu.bmp", k);
            EXPECT_EQ(names[k], want) << "the files left run from the first frame without a hole";
        }
        // Several files are written at once, so even the first may meet the full disk.
        std::string kept = names.empty() ? "; no frame file is kept"
                                         : "; the first " + std::to_string(names.size()) + " frame files (";
        EXPECT_NE(r.err.find(kept), std::string::npos) << r.err;
        ExpectOnlyWholeFiles(disk_);
        for (const auto& e : fs::directory_iterator(disk_)) fs::remove_all(e.path());
    }
}

// Runs as an ordinary user (root ignores modes): the tool as the user nobody.
class AsNobody : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        if (IsSkipped()) return;
        if (::geteuid() != 0) GTEST_SKIP() << "switching to the user nobody needs root";
        // Lets other users enter and read the scratch folder but not write to it, so nobody can
        // reach the tool's copy and the input frames.
        fs::permissions(dir.Path(), fs::perms(0755));
        // The build folder may be closed to nobody (a clone under /root): nobody runs
        // copies of the tool and the module from the scratch folder.
        fs::create_directory(bin_);
        fs::copy_file(ToolPath(), bin_ + "/tgaseq");
        fs::copy_file(TGASEQ_MODULE_PATH, bin_ + "/tgaseq.so");
        // A trial run: a missing setpriv or a library that nobody cannot read turns into a skip
        // here instead of a failure in each test.
        if (Nobody({"--version"}).code != 0) GTEST_SKIP() << "the user nobody cannot run the built tool from here";
    }
    RunResult Nobody(std::vector<std::string> args) const {
        // Supplementary groups are cleared because those of root would otherwise stay with the
        // process and could grant access. The words go in front of the tool's own arguments, in a
        // list taken by value, so the caller's copy is unchanged.
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                   bin_ + "/tgaseq", "--module", bin_ + "/tgaseq.so"});
        return tooltest::Run(args);
    }
    std::string bin_ = File("bin");
};

// A read-only folder is named as the reason, and nothing is made in it.
TEST_F(AsNobody, ReadOnlyFolderIsTheReason) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{}));
    std::string ro = File("ro");
    fs::create_directory(ro);
    fs::permissions(ro, fs::perms(0555));
    const std::vector<std::vector<std::string>> runs = {
        {"export", path, ro + "/x.avi"},
        {"export", path, ro + "/x.png"},
        {"export", path, ro + "/pngs/"},
        {"sheet", path, ro + "/sheet.png"},
        {"import", path, ro + "/S0000.TGA"},
        {"import", path, ro + "/new/S0000.TGA"},
    };
    for (const std::vector<std::string>& args : runs) {
        RunResult r = Nobody(args);
        EXPECT_EQ(r.code, 1) << args[2] << ": " << r.err;
        // For ro/new/S0000.TGA the folder new does not exist, and the message must still name ro,
        // the nearest one that does.
        EXPECT_NE(r.err.find("the folder " + ro + " is read-only for this user"), std::string::npos) << args[2] << ": " << r.err;
        EXPECT_TRUE(fs::is_empty(ro)) << args[2];
    }
}

// Files this user may not write are left as they are, refused before any
// frame is encoded: root's 0444 file in a folder open to all, and root's 0666
// file in a sticky folder (where only its owner may rename over it).
TEST_F(AsNobody, FilesThisUserMayNotReplaceStay) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{}));
    std::string open = File("open"), sticky = File("sticky");
    fs::create_directory(open);
    fs::create_directory(sticky);
    fs::permissions(open, fs::perms(0777));
    // The leading 1 is the sticky bit: anyone may create files here, but only a file's owner, the
    // folder's owner or root may rename or delete it.
    fs::permissions(sticky, fs::perms(01777));
    // Only f1.png exists for the pattern f%d.png, so the tool has to find it without leaving an
    // f0.png behind.
    for (const char* name : {"x.avi", "s.png", "one.png", "f1.png"}) {
        std::ofstream(open + "/" + name) << "precious";
        // The open folder would let nobody rename a new file over this one, since that needs
        // rights on the folder and not on the file. The tool has to look at the file's own mode.
        fs::permissions(open + "/" + name, fs::perms(0444));
    }
    std::ofstream(sticky + "/x.avi") << "precious";
    // The reverse case: the file may be written, but replacing it by a rename is barred.
    fs::permissions(sticky + "/x.avi", fs::perms(0666));
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
        {{"export", path, open + "/x.avi"}, open + "/x.avi: the file is read-only for this user (permission denied)"},
        {{"sheet", path, open + "/s.png"}, open + "/s.png: the file is read-only for this user"},
        {{"export", path, open + "/one.png"}, open + "/one.png: the file is read-only for this user"},
        {{"export", path, open + "/f%d.png"}, open + "/f1.png: the file is read-only for this user"},
        {{"export", path, sticky + "/x.avi"}, sticky + "/x.avi: belongs to another user in the sticky folder " + sticky},
    };
    for (const auto& [args, says] : runs) {
        std::set<std::string> before = Entries(dir.Path());
        RunResult r = Nobody(args);
        EXPECT_EQ(r.code, 1) << args[2] << ": " << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << says << "\n" << r.err;
        EXPECT_EQ(Entries(dir.Path()), before) << args[2] << ": nothing made, nothing replaced (f0.png either)";
    }
    // Entries compares names and kinds only, so the contents are read back as well.
    for (const std::string& file : {open + "/x.avi", sticky + "/x.avi"}) {
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious") << file;
    }
}

// Root replacing another user's output keeps its owner, group and mode.
TEST_F(AsNobody, ReplacedFileKeepsItsOwner) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{}));
    std::string open = File("open");
    fs::create_directory(open);
    fs::permissions(open, fs::perms(0777));
    for (const char* name : {"x.avi", "s.png"}) {
        std::vector<std::string> args = {std::string(name) == "s.png" ? "sheet" : "export", path, open + "/" + name};
        // Run as nobody first, so that the file belongs to nobody before root replaces it.
        ASSERT_EQ(Nobody(args).code, 0) << name;
        struct stat mine {};
        ASSERT_EQ(::stat((open + "/" + name).c_str(), &mine), 0);
        ::chmod((open + "/" + name).c_str(), 0640);
        // The test itself runs as root, so plain Tool replaces the file as root. The mode set just
        // before, 0640, differs from what a newly made file usually gets, so a match below means
        // it was carried over.
        RunResult r = Tool(args);
        ASSERT_EQ(r.code, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat((open + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, mine.st_uid) << name;
        EXPECT_EQ(st.st_gid, mine.st_gid) << name;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
        // Backs up the owner check: if the first run had left a root-owned file, equal owners
        // would mean nothing.
        EXPECT_NE(st.st_uid, 0u) << name << " is still nobody's";
    }
}

// --progress FILE appends, is opened only once the command line holds, is never
// the output, and a FIFO nobody reads is a failure rather than a wait.
TEST_F(ToolTest, ProgressLogNeverDestroysAFile) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{}));
    std::string log = File("keep.txt");
    // Reads the file afresh on each call, so a check sees what the latest run left.
    auto contents = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::ofstream(log) << "precious\n";
    // An unknown --format is refused with code 2, and the log must be untouched at that point, not
    // even given a first line.
    EXPECT_EQ(Tool({"export", path, "-", "--format", "bogus", "--progress", log}).code, 2);
    EXPECT_EQ(contents(), "precious\n");
    // Here the command line holds but the input is missing, so the run gets as far as the log and
    // records its own failure with code 1.
    EXPECT_EQ(Tool({"export", File("none.TGA"), File("x.avi"), "--progress", log}).code, 1);
    EXPECT_EQ(contents().rfind("precious\ntgaseq-progress command=export", 0), 0u) << contents();
    EXPECT_NE(contents().find("state=failed code=1"), std::string::npos) << contents();
    // --no-clobber must not stop the log, which is added to and not replaced. After three runs the
    // first line is still the old one.
    ASSERT_EQ(Tool({"export", path, File("x.avi"), "--progress", log, "--no-clobber", "-q"}).code, 0);
    EXPECT_EQ(contents().rfind("precious\ntgaseq-progress command=export", 0), 0u) << contents();
    EXPECT_NE(contents().find("state=end code=0"), std::string::npos) << contents();

    // The video and its log would be the same file; the refusal comes with code 2 and leaves no
    // such file.
    RunResult same = Tool({"export", path, File("p.avi"), "--progress", File("p.avi")});
    EXPECT_EQ(same.code, 2) << same.err;
    EXPECT_NE(same.err.find("--progress " + File("p.avi") + " is " + File("p.avi") + " of the command line"), std::string::npos) << same.err;
    EXPECT_FALSE(fs::exists(File("p.avi")));

    ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0644), 0);
    // Opening a FIFO for writing normally waits for a reader. There is none here, so a tool that
    // waited would hang the test.
    RunResult fifo = Tool({"export", path, File("f.avi"), "--progress", File("fifo")});
    EXPECT_EQ(fifo.code, 1) << fifo.err;
    EXPECT_NE(fifo.err.find(File("fifo") + ": cannot write the progress log: it is a FIFO that no process reads"), std::string::npos) << fifo.err;
    EXPECT_FALSE(fs::exists(File("f.avi")));
}

}  // namespace
}  // namespace tooltest
