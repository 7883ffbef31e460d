// cli_test.cpp: the contact sheet's size, help and version, the progress line
// on a terminal only, and every failure's message and exit code.
#include "tool/tool_fixture.h"

namespace tooltest {
namespace {

// Checks the sheet's pixel size against the grid arithmetic, once with an explicit cell width and
// once with the default, so that a change to a gap, label or title height shows up as a wrong
// total.
TEST_F(ToolTest, SheetHasTheSizeOfItsGrid) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(7, FrameShape{40, 30, 24}));
    // --width sets the cell's width and the height follows the frame's shape: 64 * 30 / 40 = 48.
    RunResult r = Tool({"sheet", path, File("sheet.png"), "--columns", "3", "--width", "64"});
    ASSERT_EQ(r.code, 0) << r.err;
    RgbImage sheet = ReadPng(File("sheet.png"));
    // Cells of 64 x 48 and a 11-pixel label, 4-pixel gaps, a 15-pixel title; 7 frames in 3 rows of 3.
    EXPECT_EQ(sheet.width, 3 * (64 + 4) + 4);
    // A started row counts in full: 7 frames in 3 columns take 3 rows although the last holds one
    // frame. Each row is 48 + 11 + 4 = 63 high, so the sheet is 15 + 189 + 4 = 208.
    EXPECT_EQ(sheet.height, 15 + 3 * (48 + 11 + 4) + 4);

    ASSERT_EQ(Tool({"sheet", path, File("every.png"), "--every", "3"}).code, 0);
    RgbImage every = ReadPng(File("every.png"));  // frames 0, 3, 6 in one row of 160 x 120 cells
    EXPECT_EQ(every.width, 3 * (160 + 4) + 4);
    // The closing 8 is two gaps of 4, one after the row and one at the edge, so this is the
    // formula above with a single row: 154 pixels.
    EXPECT_EQ(every.height, 15 + 120 + 11 + 8);
}

TEST_F(ToolTest, HelpAndVersion) {
    RunResult r = Tool({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* part : {"info PATH", "export PATH OUT", "import INPUT", "sheet PATH", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    r = Tool({"export", "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("--codec C"), std::string::npos);
    EXPECT_EQ(r.out.find("contact sheet"), std::string::npos);
    // --version is answered before the arguments are checked: sheet without its two paths would
    // otherwise end with code 2, as the TooFewArguments case below does.
    r = Tool({"sheet", "--version"});
    EXPECT_EQ(r.code, 0);
    // rfind with start 0 can match at the beginning only, which makes this a starts-with test.
    EXPECT_EQ(r.out.rfind("tgaseq ", 0), 0u);
}

// One failing command line. The texts in says are searched for in stderr one by one, so their
// order there does not matter.
struct FailureCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique there and hold only letters, digits and underscores.
    const char* label;
    std::vector<std::string> args;  // $ stands for the scratch folder
    int code;
    std::vector<std::string> says;
};

class Failures : public ToolTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        // The cases name these SHOT0000 to SHOT0002, so --start 3 is the first index past the end.
        WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{}));
        // BAD0000 is a good frame, BAD0001 is not a TGA image.
        WriteSeries(dir.Path(), {FrameShape{}}, "BAD");
        // Without a file of this name the series would just end after BAD0000; a file that is
        // there but cannot be read is what makes it fail midway. The temporary stream closes at
        // the semicolon, so the text is on disk before the tool runs.
        std::ofstream(File("BAD0001.TGA")) << "this is not an image at all";
        // Twelve frames are more than DigitFieldFull's one-digit output field can number: F0 to F9
        // take ten, and the eleventh would need 10.
        WriteSeries(dir.Path(), std::vector<FrameShape>(12, FrameShape{20, 10, 24}), "IN");
        std::ofstream(File("notes.txt")) << "plain text";
    }
};

TEST_P(Failures, MessageAndExitCode) {
    const FailureCase& c = GetParam();
    std::vector<std::string> args;
    // $ is replaced in arguments and wanted messages alike, so a case can demand the full path in
    // the message.
    for (const std::string& a : c.args) args.push_back(Expand(a));
    RunResult r = Tool(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const std::string& s : c.says) EXPECT_NE(r.err.find(Expand(s)), std::string::npos) << "wanted: " << s << "\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(
        FailureCase{"NoSeries", {"info", "$/NONE0000.TGA"}, 1, {"$/NONE0000.TGA: no such file", "(AVIERR_FILEREAD)"}},
        FailureCase{"FirstFrameUnreadable", {"export", "$/notes.txt", "$/x.avi"}, 1,
                    {"$/notes.txt: the first frame cannot be loaded", "(AVIERR_FILEREAD)"}},
        FailureCase{"BadFrameMidSeries", {"info", "$/BAD0000.TGA", "--frames"}, 1, {"$/BAD0001.TGA: ", "(AVIERR_BADFORMAT)"}},
        FailureCase{"ExportBadFrame", {"export", "$/BAD0000.TGA", "$/bad.avi"}, 1, {"$/BAD0001.TGA: ", "(AVIERR_BADFORMAT)"}},
        FailureCase{"StartPastTheEnd", {"export", "$/SHOT0000.TGA", "$/x.avi", "--start", "3"}, 1, {"has 3 frames"}},
        FailureCase{"NoSuchEncoder", {"export", "$/SHOT0000.TGA", "$/x.mkv", "--codec", "nosuchcodec"}, 2, {"--codec nosuchcodec: libavcodec has no encoder named nosuchcodec"}},
        FailureCase{"UnknownContainer", {"export", "$/SHOT0000.TGA", "$/x.nosuchext"}, 1, {"$/x.nosuchext: "}},
        FailureCase{"VideoUnderAFile", {"export", "$/SHOT0000.TGA", "$/notes.txt/x.avi"}, 1, {"$/notes.txt: is not a folder"}},
        FailureCase{"DigitFieldFull", {"import", "$/IN%04d.TGA", "$/full/F0.TGA"}, 1, {"does not fit the 1-digit field", "(AVIERR_FILEWRITE)"}},
        FailureCase{"ImportNotAVideo", {"import", "$/notes.txt", "$/o/O0000.TGA"}, 1, {"$/notes.txt: "}},
        FailureCase{"PatternInMissingFolder", {"info", "$/none/G%04d.TGA"}, 1, {"$/none/G%04d.TGA: the folder $/none/ is not there"}},
        FailureCase{"StandardInputAsPath", {"info", "-"}, 1, {"-: a series is read from files, not from standard input"}},
        FailureCase{"ImportBadFrameMidSeries", {"import", "$/BAD0000.TGA", "$/o/O0000.TGA"}, 1,
                    {"$/BAD0001.TGA: ", "; the 1 frames before ($/o/O0000.TGA .. $/o/O0000.TGA) are whole and stay"}},
        FailureCase{"NoModule", {"--module", "$/none.so", "info", "$/SHOT0000.TGA"}, 1, {"cannot load the handler module"}},
        FailureCase{"NoCommand", {}, 2, {"no command given", "usage:"}},
        FailureCase{"UnknownCommand", {"play", "$/SHOT0000.TGA"}, 2, {"unknown command play"}},
        FailureCase{"UnknownOption", {"info", "$/SHOT0000.TGA", "--colour"}, 2, {"unknown option --colour"}},
        FailureCase{"OptionOfAnotherCommand", {"info", "$/SHOT0000.TGA", "--fps", "3"}, 2, {"unknown option --fps"}},
        FailureCase{"MissingValue", {"export", "$/SHOT0000.TGA", "$/x.avi", "--count"}, 2, {"--count needs a value"}},
        FailureCase{"BadDepth", {"import", "$/x.avi", "$/o/O0000.TGA", "--depth", "12"}, 2, {"--depth must be 8, 16 or 24"}},
        FailureCase{"BadFps", {"export", "$/SHOT0000.TGA", "$/x.avi", "--fps", "0"}, 2, {"--fps 0 is not a frame rate"}},
        FailureCase{"BadNumber", {"export", "$/SHOT0000.TGA", "$/x.avi", "--start", "two"}, 2, {"--start needs a whole number"}},
        FailureCase{"PatternNotAnImage", {"export", "$/SHOT0000.TGA", "$/f%d.avi"}, 2, {"must end in an image extension"}},
        FailureCase{"NoExtension", {"export", "$/SHOT0000.TGA", "$/out"}, 2, {"has no extension"}},
        FailureCase{"TooFewArguments", {"sheet", "$/SHOT0000.TGA"}, 2, {"sheet needs PATH and OUT.png"}}),
    [](const auto& p) { return std::string(p.param.label); });

// A failed export still leaves a whole video of the frames before the bad one.
TEST_F(ToolTest, FailedExportLeavesAWholeVideo) {
    // Only two good frames are written, so the broken file below becomes the third and the export
    // fails after two frames.
    WriteSeries(dir.Path(), std::vector<FrameShape>(2, FrameShape{}), "CUT");
    std::ofstream(File("CUT0002.TGA")) << "broken";
    EXPECT_EQ(Tool({"export", File("CUT0000.TGA"), File("cut.avi")}).code, 1);
    // ffprobe reports its frame counts as JSON strings, hence "2" and not 2.
    EXPECT_EQ(Probe(File("cut.avi"))["nb_read_frames"], "2");
}

// stderr that is not a terminal gets no progress line; a terminal gets one.
TEST_F(ToolTest, ProgressLineOnlyOnATerminal) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(4, FrameShape{}));
    RunResult piped = Tool({"export", path, File("a.avi")});
    ASSERT_EQ(piped.code, 0);
    EXPECT_EQ(piped.err, "");

    TerminalChild child(ToolCommand({"export", path, File("b.avi")}));
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_NE(child.Seen().find("export: 1/4 frames"), std::string::npos) << child.Seen();

    TerminalChild quiet(ToolCommand({"export", path, File("c.avi"), "--quiet"}));
    EXPECT_EQ(quiet.Wait(), 0);
    EXPECT_EQ(quiet.Seen(), "");
}

}  // namespace
}  // namespace tooltest
