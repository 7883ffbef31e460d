// pipeline_test.cpp: what pipelines use: series named by folder or pattern,
// frames picked by their numbers, digests against ffmpeg's framehash,
// compare, review-movie options, streams on stdout and stdin, contact
// sheets with title and JPEG.
#include <fstream>
#include <map>
#include <sstream>

#include "tool/tool_fixture.h"

namespace tooltest {
namespace {

using Json = nlohmann::json;

// Frames prefix<first>.TGA, prefix<first+1>.TGA, ... in dir, four digits; returns the first name.
std::string WriteNumbered(const std::string& dir, const std::string& prefix, int first, const std::vector<FrameShape>& shapes) {
    // The buffer is filled twice over: in the loop for the frame being written, then once more
    // with the first number so that the name of the first frame can be returned. With empty shapes
    // no file is written, yet a name is still returned, so callers pass at least one shape.
    char name[64];
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        // %04d is a minimum width: number 1001 gives SHOT1001.TGA and 7 gives IN0007.TGA, but
        // 10000 would take five digits. Callers keep first + shapes.size() below that so the names
        // stay four digits wide.
        std::snprintf(name, sizeof name, "%s%04d.TGA", prefix.c_str(), first + int(k));
        // The last argument is the position in shapes and not the file number, so two series with
        // the same shapes are written with the same arguments whatever number they start at.
        WriteFrame(dir + "/" + name, shapes[k], int(k));
    }
    std::snprintf(name, sizeof name, "%s%04d.TGA", prefix.c_str(), first);
    return dir + "/" + name;
}

// A shell command line (for pipes between the tool and itself or ffmpeg).
RunResult Shell(const std::string& line) { return Run({"/bin/sh", "-c", line}); }

// Single quotes keep the shell from expanding anything inside, such as the % and # of patterns or
// spaces in a path. The string must not hold a single quote itself, since that would end the
// quoting early.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Builds the tool's command as one quoted shell line. It ends in a space, so a caller can append a
// pipe or a redirection directly, as the tests for streams and for /dev/full do. Operators such as
// | must stay outside the arguments, because in here they would be quoted into plain text.
std::string ToolLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : ToolCommand(args)) line += Quoted(a) + " ";
    return line;
}

// Base of this file's fixtures. The tables of cases are built before a scratch folder is known, so
// they write $ where its path belongs, and Expand puts the path in when the test runs.
class Pipeline : public ToolTest {
protected:
    // Takes the string by value because it is edited in place. It serves file names, arguments and
    // expected messages alike, so a message that names several paths, such as the one for two
    // series, has each $ replaced.
    std::string Expand(std::string s) const {
        // The search starts again from the front after each replacement and stops when no $ is
        // left. This ends only because the scratch path holds no $ of its own; with one, the loop
        // would find it again for ever.
        for (std::size_t at; (at = s.find('$')) != std::string::npos;) s.replace(at, 1, dir.Path());
        return s;
    }
    // The list form keeps the order and number of the arguments, and those without a $ pass
    // through unchanged.
    std::vector<std::string> Expand(const std::vector<std::string>& args) const {
        std::vector<std::string> out;
        for (const std::string& a : args) out.push_back(Expand(a));
        return out;
    }
};

// ---- series forms and frame numbers ----

struct FormCase {
    const char* label;
    std::vector<std::string> args;  // $ is the scratch folder; SHOT1001 .. SHOT1012 in $/s
    // The expected exit code also decides how the next two fields are read: at 0 they are compared
    // with the JSON, otherwise firstFile is a piece of the error message and length is not looked
    // at, which is why those cases give 0.
    int code;
    std::string firstFile;  // info's first_file, or a text stderr must hold
    int length;
};

class SeriesForms : public Pipeline, public ::testing::WithParamInterface<FormCase> {
protected:
    // Lays out one folder for each situation the cases need: s with a single series and a stray
    // text file, two with a pair of series, slate with a series and an unnumbered TGA, one with
    // just an unnumbered TGA. The frames all go into subfolders, so the scratch folder itself
    // holds no TGA file and can serve as the case without frames.
    void SetUp() override {
        Pipeline::SetUp();
        std::filesystem::create_directories(File("s"));
        WriteNumbered(File("s"), "SHOT", 1001, std::vector<FrameShape>(12, FrameShape{16, 8, 24}));
        std::ofstream(File("s/notes.txt")) << "not a frame";
        std::filesystem::create_directories(File("two"));
        WriteNumbered(File("two"), "A", 1, std::vector<FrameShape>(2, FrameShape{16, 8, 24}));
        // B starts at 7 and has three frames, A starts at 1 and has two, so the listing of both
        // series must take counts and end numbers from each series on its own.
        WriteNumbered(File("two"), "B", 7, std::vector<FrameShape>(3, FrameShape{16, 8, 24}));
        std::filesystem::create_directories(File("slate"));
        WriteNumbered(File("slate"), "SHOT", 1, std::vector<FrameShape>(3, FrameShape{16, 8, 24}));
        WriteFrame(File("slate/slate.tga"), FrameShape{16, 8, 24}, 0);
        std::filesystem::create_directories(File("one"));
        WriteFrame(File("one/title.tga"), FrameShape{16, 8, 24}, 0);
    }
};

// Runs one row of the table. A later frame given as the name starts the series there: SHOT1005 out
// of 1001 .. 1012 leaves 8 frames, while a folder or a pattern finds the start at 1001 by itself.
TEST_P(SeriesForms, InfoNamesTheFirstFrame) {
    const FormCase& c = GetParam();
    RunResult r = Tool(Expand(c.args));
    ASSERT_EQ(r.code, c.code) << r.err;
    // A refused run is judged by its stderr and ends here, before the JSON is parsed: several of
    // these cases do not pass --json, and parsing output that is no JSON would throw.
    if (c.code != 0) {
        EXPECT_NE(r.err.find(Expand(c.firstFile)), std::string::npos) << r.err;
        return;
    }
    Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["stream"]["first_file"], Expand(c.firstFile));
    EXPECT_EQ(doc["stream"]["length"], c.length);
}

// The width in a pattern counts exactly here, unlike in printf: SHOT%03d.TGA is expected to match
// none of the four-digit names, although printf would turn 1001 into the same text with %03d. The
// unnumbered slate.tga does not make its folder ambiguous, but alone in a folder such a file is a
// series of one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeriesForms,
    ::testing::Values(
        FormCase{"FirstFrame", {"info", "$/s/SHOT1001.TGA", "--json"}, 0, "$/s/SHOT1001.TGA", 12},
        FormCase{"LaterFrame", {"info", "$/s/SHOT1005.TGA", "--json"}, 0, "$/s/SHOT1005.TGA", 8},
        FormCase{"Folder", {"info", "$/s", "--json"}, 0, "$/s/SHOT1001.TGA", 12},
        FormCase{"FolderWithSlash", {"info", "$/s/", "--json"}, 0, "$/s/SHOT1001.TGA", 12},
        FormCase{"PrintfPattern", {"info", "$/s/SHOT%04d.TGA", "--json"}, 0, "$/s/SHOT1001.TGA", 12},
        FormCase{"HashPattern", {"info", "$/s/SHOT####.TGA", "--json"}, 0, "$/s/SHOT1001.TGA", 12},
        FormCase{"PatternOfOtherWidth", {"info", "$/s/SHOT%03d.TGA"}, 1, "no file matches the pattern", 0},
        FormCase{"SeveralSeries", {"info", "$/two"}, 2, "holds 2 series; name one of them:\n  $/two/A####.TGA  (2 files, A0001.TGA .. A0002.TGA)\n  $/two/B####.TGA  (3 files", 0},
        FormCase{"FolderWithoutFrames", {"info", "$"}, 1, "holds no TGA files", 0},
        FormCase{"UnnumberedFileBesideASeries", {"info", "$/slate", "--json"}, 0, "$/slate/SHOT0001.TGA", 3},
        FormCase{"OnlyAnUnnumberedFile", {"info", "$/one", "--json"}, 0, "$/one/title.tga", 1}),
    [](const auto& p) { return std::string(p.param.label); });

// Checks that the files of a folder are taken in the order of their numbers and not of their
// characters. They are created as 10, 1, 2, so neither the order of creation nor plain name order
// gives the expected result.
TEST_F(Pipeline, NaturalOrderNamesAndFolders) {
    std::filesystem::create_directories(File("n"));
    // f1, f2, f10 as three pictures of different grey; name order would put f10 second.
    for (int n : {10, 1, 2}) {
        // 24 bytes are 4 x 2 pixels of 3 channels, all with the value n * 20. One byte is
        // therefore enough to tell the pictures apart later: 20 for f1, 40 for f2 and 200 for f10.
        RgbImage img{4, 2, Bytes(24, uint8_t(n * 20))};
        WritePng(File("n/f" + std::to_string(n) + ".png"), img);
    }
    ASSERT_EQ(Tool({"import", File("n"), File("o/O0000.TGA")}).code, 0);
    std::vector<ModuleFrame> frames = ReadModuleFrames(File("o/O0000.TGA"));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].rgb[0], 20);
    EXPECT_EQ(frames[1].rgb[0], 40);
    EXPECT_EQ(frames[2].rgb[0], 200);
}

// Follows one numbered series through info, export and sheet. The numbers given to --frames are
// those in the file names, while frames[] and the JSON index count from 0, so number N is at
// position N - 1001.
TEST_F(Pipeline, FramesByNumberInEveryCommand) {
    std::string path = WriteNumbered(dir.Path(), "SHOT", 1001, std::vector<FrameShape>(12, FrameShape{16, 8, 24}));
    std::vector<ModuleFrame> frames = ReadModuleFrames(path);

    // 1003-1007:2 takes every second number with both ends included: 1003, 1005 and 1007. Those
    // are positions 2, 4 and 6, hence index 2 for the first entry and the file SHOT1007.TGA for
    // the last.
    RunResult r = Tool({"info", path, "--frames", "1003-1007:2", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    Json doc = Json::parse(r.out);
    ASSERT_EQ(doc["frames"].size(), 3u);
    EXPECT_EQ(doc["frames"][0]["index"], 2);
    EXPECT_EQ(doc["frames"][2]["file"], File("SHOT1007.TGA"));

    // Pattern files keep the frames' numbers by default, --start-number renumbers.
    ASSERT_EQ(Tool({"export", path, File("keep/f####.png"), "--frames", "1003-1007:2"}).code, 0);
    EXPECT_EQ(FolderNames(File("keep")), (std::vector<std::string>{"f1003.png", "f1005.png", "f1007.png"}));
    // The name alone would not show that the right picture went into the file, so the pixels are
    // compared too: f1005 must hold position 4, and after renumbering f03 must hold number 1012,
    // position 11.
    EXPECT_EQ(ReadPng(File("keep/f1005.png")).rgb, frames[4].rgb);
    ASSERT_EQ(Tool({"export", path, File("re/f%02d.png"), "--frames", "1010-1012", "--start-number", "1"}).code, 0);
    EXPECT_EQ(FolderNames(File("re")), (std::vector<std::string>{"f01.png", "f02.png", "f03.png"}));
    EXPECT_EQ(ReadPng(File("re/f03.png")).rgb, frames[11].rgb);

    // The size check shows that two frames and no more reached the video; the pixel check then
    // shows that the first of them is number 1011, position 10. Exact equality can be asked for
    // because the AVI export of 24-bit frames loses nothing.
    ASSERT_EQ(Tool({"export", path, File("part.avi"), "--frames", "1011-1012"}).code, 0);
    Bytes decoded = FfmpegRgb(File("part.avi"));
    ASSERT_EQ(decoded.size(), 2 * frames[10].rgb.size());
    EXPECT_TRUE(std::equal(frames[10].rgb.begin(), frames[10].rgb.end(), decoded.begin()));

    r = Tool({"sheet", path, File("sheet.png"), "--frames", "1002-1009"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("8 of the 8 frames asked, of 12"), std::string::npos) << r.out;
    // --every counts within the range asked for, not from the start of the series: 1002-1009 with
    // a step of 3 gives 1002, 1005 and 1008, so 3 of the 8. The summary names all three figures,
    // the 12 being the whole series.
    r = Tool({"sheet", path, File("sheet.png"), "--frames", "1002-1009", "--every", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("3 of the 8 frames asked (every 3), of 12"), std::string::npos) << r.out;
}

// An export of SHOT1001 .. SHOT1005 refused with this code and message.
struct ExportRefusal {
    const char* label;
    // An out that ends in / stands for a folder of images, and a name with a % pattern for
    // numbered files; the choice matters because some options are refused for one kind of output
    // and not for another.
    const char* out;  // in the scratch folder, or - for standard output
    std::vector<std::string> options;
    int code;
    const char* says;
};

// One test body serves three tables: frame ranges, movie options and containers. A new refusal
// needs only a row in one of them, as long as a series of five 16 x 8 frames numbered from 1001
// can provoke it.
class ExportRefusals : public Pipeline, public ::testing::WithParamInterface<ExportRefusal> {};

TEST_P(ExportRefusals, CodeAndMessage) {
    const ExportRefusal& c = GetParam();
    std::string path = WriteNumbered(dir.Path(), "SHOT", 1001, std::vector<FrameShape>(5, FrameShape{16, 8, 24}));
    // c.out is a char pointer, so comparing it with a std::string compares the text and not the
    // address. A bare - must skip File(), or the export would go to a file called - in the scratch
    // folder.
    std::vector<std::string> args = {"export", path, c.out == std::string("-") ? "-" : File(c.out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = Tool(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
}

// Code 2 is for arguments that are wrong in themselves, code 1 for well-formed ones that this
// series cannot meet. Starting at 2147483645, the five files would take the numbers up to
// 2147483649; the message must show that sum in full, so it may not wrap at 2147483647, the
// largest 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    FrameRanges, ExportRefusals,
    ::testing::Values(ExportRefusal{"BeforeTheFirst", "x.avi", {"--frames", "1000-1002"}, 1, "holds frame numbers 1001 to 1005"},
                      ExportRefusal{"PastTheLast", "x.avi", {"--frames", "1004-1006"}, 1, "goes outside them"},
                      ExportRefusal{"Backwards", "x.avi", {"--frames", "1004-1002"}, 2, "A <= B"},
                      ExportRefusal{"NoStep", "x.avi", {"--frames", "1001-1004:0"}, 2, "--frames needs A-B"},
                      ExportRefusal{"NotARange", "x.avi", {"--frames", "1001"}, 2, "--frames needs A-B"},
                      ExportRefusal{"WithStart", "x.avi", {"--frames", "1001-1002", "--start", "1"}, 2, "does not go with --start"},
                      ExportRefusal{"StartNumberForVideo", "x.avi", {"--start-number", "4"}, 2, "--start-number applies to"},
                      ExportRefusal{"PastTheLargestNumber", "x.avi", {"--frames", "1001-3000000000"}, 2,
                                    "--frames 1001-3000000000: the numbers go to 2147483647"},
                      ExportRefusal{"StartNumberPastTheLargest", "f%d.png", {"--start-number", "2147483645"}, 1,
                                    "the file number 2147483649 of frame"}),
    [](const auto& p) { return std::string(p.param.label); });

// The input mixes a 24-bit frame, a run-length coded 16-bit one and an 8-bit one under the numbers
// 7, 8 and 9. Import without --depth writes all three as 24-bit, and the output numbers come from
// --start-number, not from the input.
TEST_F(Pipeline, ImportReadsATgaFolderThroughTheModule) {
    std::vector<FrameShape> shapes = {{20, 10, 24}, {20, 10, 16, true}, {20, 10, 8}};
    std::filesystem::create_directories(File("in"));
    WriteNumbered(File("in"), "IN", 7, shapes);
    RunResult r = Tool({"import", File("in"), File("out/OUT####.TGA"), "--start-number", "100"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(FolderNames(File("out")), (std::vector<std::string>{"OUT0100.TGA", "OUT0101.TGA", "OUT0102.TGA"}));
    r = Tool({"compare", File("in"), File("out/OUT0100.TGA")});
    // Compare counts a change of depth as a difference even where the colours agree. The 16-bit
    // and 8-bit frames thus differ and the 24-bit one does not, which makes 2 of 3; the word
    // pixels must be absent, since it would mean that a colour had changed.
    EXPECT_EQ(r.code, 1);  // the same colours, but every frame is 24-bit now
    EXPECT_EQ(r.out.find("pixels"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frame 1: " + File("in/IN0008.TGA") + " and " + File("out/OUT0101.TGA") + " differ in depth 16 against 24 bit"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("2 of 3 common frames differ"), std::string::npos) << r.out;
}

// ---- digests and compare ----

// ffmpeg's framemd5 (or framehash for the others) of a series read by its own
// TGA decoder, one digest per frame.
std::vector<std::string> FfmpegDigests(const std::string& pattern, const std::string& hash) {
    // The pattern is in ffmpeg's own form, such as SHOT%04d.TGA. Because ffmpeg reads the files
    // with its decoder, the digests are a reference that owes nothing to the tool or the module.
    std::vector<std::string> args = {TGASEQ_FFMPEG, "-v", "error", "-i", pattern, "-f", "framemd5", "-"};
    if (hash != "md5") args = {TGASEQ_FFMPEG, "-v", "error", "-i", pattern, "-f", "framehash", "-hash",
                               hash == "sha1" ? "sha160" : hash, "-"};  // libavutil's names
    RunResult r = Run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> digests;
    std::istringstream lines(r.out);
    // Lines starting with # are the header of the framehash format. On the others the digest is
    // the last field, after the last space; a line without a space is taken whole, because npos +
    // 1 wraps to 0.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') digests.push_back(line.substr(line.find_last_of(' ') + 1));
    return digests;
}

struct HashCase {
    const char* label;
    FrameShape shape;
    // The same word goes to --hash, serves as the key in the JSON frame entries and picks ffmpeg's
    // hash, so it has to be the tool's spelling.
    const char* hash;
};

class Digests : public Pipeline, public ::testing::WithParamInterface<HashCase> {};

// Digests are over the bytes of the whole picture, so padding, row order or a wrong pixel format
// would show at once. The odd widths, 37, 21 and 19, give rows whose length is no multiple of 4,
// where padding would be noticed.
TEST_P(Digests, EqualFfmpegsFramehash) {
    const HashCase& c = GetParam();
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(3, c.shape));
    RunResult r = Tool({"info", path, "--hash", c.hash, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    Json doc = Json::parse(r.out);
    std::vector<std::string> expected = FfmpegDigests(File("SHOT%04d.TGA"), c.hash);
    ASSERT_EQ(doc["frames"].size(), expected.size());
    // The entry count was compared first with a fatal check, so both sides can be indexed by k
    // here.
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(doc["frames"][k][c.hash], expected[k]) << "frame " << k;
    // The text form carries the same digest at the end of each frame line.
    r = Tool({"info", path, "--frames", "--hash", c.hash});
    EXPECT_NE(r.out.find(expected[2] + "\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, Digests,
                         ::testing::Values(HashCase{"Raw24Md5", {37, 9, 24}, "md5"},
                                           HashCase{"Rle24Sha1", {37, 9, 24, true}, "sha1"},
                                           HashCase{"Raw16Sha256", {21, 6, 16}, "sha256"},
                                           HashCase{"Rle16Md5", {21, 6, 16, true}, "md5"},
                                           HashCase{"Mapped8Md5", {19, 5, 8}, "md5"}),
                         [](const auto& p) { return std::string(p.param.label); });

// 8-bit files whose layout in ffmpeg's rawvideo depends on the file's own
// header: grey (no palette), short colour maps, maps starting past index 0,
// 16-bit map entries.
struct EightBitCase {
    const char* label;
    BYTE type;            // TGA image type
    // Pixel values of a mapped file count from first, not from 0: with first 10 and 16 entries the
    // usable values are 10 to 25.
    int first, entries;   // colour map: first index, entry count (0: none)
    int entrySize;        // bits per map entry
};

class EightBitDigests : public Pipeline, public ::testing::WithParamInterface<EightBitCase> {};

// The files are built byte by byte instead of with WriteSeries, since the cases need headers and
// maps that a FrameShape does not describe. Two frames are made, and k shifts both the map and the
// pixels, so a digest taken from the wrong frame does not match.
TEST_P(EightBitDigests, EqualFfmpegsFramemd5) {
    const EightBitCase& c = GetParam();
    for (int k = 0; k < 2; ++k) {
        tgatest::TgaBuilder tga(c.type, 13, 4, 8);
        if (c.entries > 0) {
            Bytes map;
            for (int i = 0; i < c.entries; ++i) {
                // Each 5-bit channel is masked with 31 because this case has 40 entries: i runs to
                // 39, and entry 32 starts again at 0 instead of spilling into the bits of the next
                // channel.
                if (c.entrySize == 16) tgatest::PutWord(map, tgatest::Rgb555(i & 31, (i * 3 + k) & 31, 31 - (i & 31)));
                else tgatest::PutBgr(map, BYTE(i * 9 + k), BYTE(200 - i), BYTE(i * 3));
            }
            tga.ColorMap(c.first, c.entrySize, map);
        }
        for (int y = 0; y < 4; ++y) {
            Bytes row;
            // The remainder keeps mapped pixels inside the colour map: for first 3 and 7 entries
            // they run from 3 to 9. Grey pixels have no such limit, but x * 19 + y is at most 12 *
            // 19 + 3 = 231, so it fits the byte without wrapping.
            for (int x = 0; x < 13; ++x) row.push_back(BYTE(c.entries > 0 ? c.first + (x + y + k) % c.entries : x * 19 + y));
            tga.Row(row);
        }
        char name[32];
        std::snprintf(name, sizeof name, "E%04d.TGA", k);
        tgatest::WriteFileBytes(File(name), tga.Build());
    }
    RunResult r = Tool({"info", File("E0000.TGA"), "--hash", "md5", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    Json doc = Json::parse(r.out);
    std::vector<std::string> expected = FfmpegDigests(File("E%04d.TGA"), "md5");
    ASSERT_EQ(doc["frames"].size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(doc["frames"][k]["md5"], expected[k]) << "frame " << k;
}

// The type of a run-length coded file is the plain type with the TGA_TYPE_RLE bit added. The cast
// is needed because | yields an int, which braces would not narrow to BYTE unless it is a constant
// that fits.
INSTANTIATE_TEST_SUITE_P(Cases, EightBitDigests,
                         ::testing::Values(EightBitCase{"Grey", TGA_TYPE_GREY, 0, 0, 0},
                                           EightBitCase{"ShortMap", TGA_TYPE_MAPPED, 0, 16, 24},
                                           EightBitCase{"MapFromIndex10", TGA_TYPE_MAPPED, 10, 16, 24},
                                           EightBitCase{"Map16BitEntries", TGA_TYPE_MAPPED, 0, 40, 16},
                                           EightBitCase{"RleShortMap", BYTE(TGA_TYPE_MAPPED | TGA_TYPE_RLE), 3, 7, 24}),
                         [](const auto& p) { return std::string(p.param.label); });

// Compares by what the frames show, not by file bytes: raw and run-length coded copies count as
// the same, while a changed pixel, another size and a missing frame are each reported in their own
// words.
TEST_F(Pipeline, CompareTellsWhereSeriesDiffer) {
    std::filesystem::create_directories(File("a"));
    std::filesystem::create_directories(File("b"));
    std::filesystem::create_directories(File("c"));
    std::string a = WriteSeries(File("a"), std::vector<FrameShape>(4, FrameShape{20, 10, 24}));
    // The same pictures run-length coded: no difference.
    std::string b = WriteSeries(File("b"), std::vector<FrameShape>(4, FrameShape{20, 10, 24, true}));
    RunResult r = Tool({"compare", a, b});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("the same 4 frames"), std::string::npos) << r.out;

    // c: frame 1 with one pixel changed, frame 2 of another size, one frame short.
    std::string c = WriteSeries(File("c"), {{20, 10, 24}, {20, 10, 24}, {10, 10, 24}});
    // The pixel data starts after the 18-byte TGA header, as a 24-bit file here has neither an ID
    // nor a colour map. Row 9 of 20 pixels plus 5 makes pixel 185, so the byte changed is 18 + 555
    // = 573. Flipping bit 0x10 moves the value by exactly 16 up or down, which is the figure the
    // message must give.
    Bytes tga = testsupport::ReadFileBytes(File("c/SHOT0001.TGA"));
    tga[18 + 3 * (9 * 20 + 5)] ^= 0x10;  // bottom-up file: top row y 0 is the last row, pixel x 5, blue
    tgatest::WriteFileBytes(File("c/SHOT0001.TGA"), tga);
    r = Tool({"compare", a, c});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("frame 1: " + File("a/SHOT0001.TGA") + " and " + File("c/SHOT0001.TGA") +
                         " differ in pixels: 1 of 200 differ, the first at x 5 y 0 (from the top), by up to 16"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("frame 2: "), std::string::npos);
    EXPECT_NE(r.out.find("size 20 x 10 against 10 x 10"), std::string::npos) << r.out;
    // Frame positions count from 0, so the one frame that the shorter series lacks is 3, written
    // as the range 3 .. 3. Frame 0 is equal in both and must not be mentioned at all.
    EXPECT_NE(r.out.find("length: 4 frames against 3; frames 3 .. 3"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("frame 0:"), std::string::npos) << r.out;
    EXPECT_EQ(Tool({"compare", a, c, "--quiet"}).out, "");
}

// An unreadable frame is marked and the comparison goes on to the later
// frames, the lengths and the summary; trouble has its own exit status.
TEST_F(Pipeline, CompareGoesOnPastAnUnreadableFrame) {
    std::filesystem::create_directories(File("a"));
    std::filesystem::create_directories(File("b"));
    std::string a = WriteSeries(File("a"), std::vector<FrameShape>(5, FrameShape{20, 10, 24}));
    // b has six frames against five in a, and its frame 4 is half as wide. Together with the cut
    // frame 2 this puts trouble before a real difference and before the difference in length, so
    // stopping early would lose both.
    std::vector<FrameShape> shapes(6, FrameShape{20, 10, 24});
    shapes[4].width = 10;
    std::string b = WriteSeries(File("b"), shapes);
    // A whole 20 x 10 frame of 24 bits takes 18 + 600 bytes. At 100 bytes the header still reads,
    // but most of the pixels are gone.
    std::filesystem::resize_file(File("b/SHOT0002.TGA"), 100);
    struct Case {
        std::string label, a, b;
        int code;
        std::vector<std::string> prints;
    };
    const std::string cut = File("b/SHOT0002.TGA") + " cannot be read: ";
    // Exit code 3 wins over the 1 for differences: the first case has both and must give 3. An
    // unreadable frame stays in the number of common frames but does not count as different, so b
    // against itself reports 0 of 6, even though both names lead to the same file.
    for (const Case& c : {
             Case{"UnreadableFrame", a, b, 3,
                  {"frame 2: " + cut, "; not compared\n", "frame 4: ", "size 20 x 10 against 10 x 10",
                   "length: 5 frames against 6", "1 of 5 common frames differ; 1 could not be read, so not compared\n"}},
             Case{"ItselfWithAnUnreadableFrame", b, b, 3, {"frame 2: " + cut, "0 of 6 common frames differ; 1 could not be read"}},
             Case{"NoSuchSeries", a, File("none/N0000.TGA"), 3, {}},
             Case{"Same", a, a, 0, {"the same 5 frames"}}}) {
        RunResult r = Tool({"compare", c.a, c.b});
        EXPECT_EQ(r.code, c.code) << c.label << "\n" << r.out << r.err;
        for (const std::string& s : c.prints) EXPECT_NE(r.out.find(s), std::string::npos) << c.label << " wanted: " << s << "\n" << r.out;
    }
    // Quiet: the unreadable frame is still said, on stderr.
    RunResult r = Tool({"compare", a, b, "-q"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("frame 2: " + cut), std::string::npos) << r.err;
}

// ---- review movies ----

struct MovieCase {
    const char* label;
    FrameShape shape;
    const char* out;
    // The options are added after the output name; an empty list tests what the tool picks from
    // the file extension alone.
    std::vector<std::string> options;
    const char* codec;
    const char* pixFmt;
    int width, height;
};

class ReviewMovies : public Pipeline, public ::testing::WithParamInterface<MovieCase> {};

// Ffprobe reads the finished file, so the test checks what the container really holds and not what
// the tool says of it. None of the cases sets --fps, so 15/1 is the default rate. Ffprobe gives
// the frame count as a string and the sizes as numbers, which is why only the former is quoted.
TEST_P(ReviewMovies, FfprobeSeesWhatWasAsked) {
    const MovieCase& c = GetParam();
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(5, c.shape));
    std::vector<std::string> args = {"export", path, File(c.out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = Tool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    Json probe = Probe(File(c.out));
    EXPECT_EQ(probe["codec_name"], c.codec);
    EXPECT_EQ(probe["pix_fmt"], c.pixFmt);
    EXPECT_EQ(probe["width"], c.width);
    EXPECT_EQ(probe["height"], c.height);
    EXPECT_EQ(probe["nb_read_frames"], "5");
    EXPECT_EQ(probe["r_frame_rate"], "15/1");
}

// yuv420p needs even sizes, as its colour planes are halved both ways: 37 x 21 becomes 36 x 20,
// and 40 x 30 fitted into 100 x 100 gives 100 x 75 and then 74. A format without that halving
// keeps odd sizes, so 20x-1 with ffv1 stays at 20 x 15. A -1 takes the side from the shape: 60 *
// 40 / 30 = 80.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewMovies,
    ::testing::Values(
        MovieCase{"Mp4IsH264Yuv420p", {40, 30, 24}, "d.mp4", {}, "h264", "yuv420p", 40, 30},
        MovieCase{"MovIsH264Yuv420p", {40, 30, 16}, "d.mov", {}, "h264", "yuv420p", 40, 30},
        MovieCase{"OddSizeMadeEven", {37, 21, 8}, "d.mp4", {}, "h264", "yuv420p", 36, 20},
        MovieCase{"ScaleKeepsTheShape", {40, 30, 24}, "d.mp4", {"--scale", "100x100"}, "h264", "yuv420p", 100, 74},
        MovieCase{"ScaleByWidth", {40, 30, 24}, "d.mkv", {"--scale", "20x-1", "--codec", "ffv1"}, "ffv1", "bgr0", 20, 15},
        MovieCase{"ScaleByHeight", {40, 30, 24}, "d.mp4", {"--scale", "-1x60"}, "h264", "yuv420p", 80, 60},
        MovieCase{"PixFmt", {40, 30, 24}, "d.mp4", {"--pix-fmt", "yuv444p"}, "h264", "yuv444p", 40, 30},
        MovieCase{"QualityPresetAndOptions", {40, 30, 24}, "d.mp4",
                  {"--crf", "18", "--preset", "ultrafast", "--gop", "2", "--codec-opt", "tune=zerolatency"}, "h264",
                  "yuv420p", 40, 30},
        MovieCase{"Bitrate", {40, 30, 24}, "d.mkv", {"--codec", "mpeg4", "--bitrate", "300k"}, "mpeg4", "yuv420p", 40, 30},
        MovieCase{"ScaledRawAvi", {40, 30, 24}, "d.avi", {"--scale", "20x15"}, "rawvideo", "bgr24", 20, 15},
        MovieCase{"WebmIsYuv420p", {40, 30, 24}, "d.webm", {}, "vp9", "yuv420p", 40, 30}),
    [](const auto& p) { return std::string(p.param.label); });

// With a key frame at least every third frame, seven frames have them at positions 0, 3 and 6.
// Seven is one more than two full groups, so the start of a third group is seen as well.
TEST_F(Pipeline, GopSetsTheKeyFrames) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(7, FrameShape{32, 16, 24}));
    ASSERT_EQ(Tool({"export", path, File("g.mkv"), "--codec", "mpeg4", "--gop", "3"}).code, 0);
    RunResult r = tooltest::Run({TGASEQ_FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=key_frame", "-of",
                       "csv=p=0", File("g.mkv")});
    EXPECT_EQ(r.out, "1\n0\n0\n1\n0\n0\n1\n");
}

// The AVI is raw video, so a difference from the reference can come from scaling and colour
// conversion but not from an encoder.
TEST_F(Pipeline, ScaledFramesAreTheModulesPixelsResized) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(2, FrameShape{40, 30, 24}));
    ASSERT_EQ(Tool({"export", path, File("s.avi"), "--scale", "80x60"}).code, 0);
    // ffmpeg's own scaler on the same frames, bicubic as the tool's.
    RunResult ref = tooltest::Run({TGASEQ_FFMPEG, "-v", "error", "-i", File("SHOT%04d.TGA"), "-vf", "scale=80:60:flags=bicubic",
                         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(ref.code, 0) << ref.err;
    Bytes ours = FfmpegRgb(File("s.avi"));
    ASSERT_EQ(ours.size(), ref.out.size());
    int worst = 0;
    // The reference came through a std::string, whose char may be signed. Without the cast to
    // uint8_t a byte of 200 could be read as -56 and give a huge difference. The limit of 2 leaves
    // room for rounding between the two scaling paths.
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(uint8_t(ref.out[i]))));
    EXPECT_LE(worst, 2);
}

// --crf is checked in two stages with different messages: first against 0 to 63 for any encoder,
// then against the range of the chosen one, so 52 passes the first and fails at libx264's 51. At
// 120 frames a second a GIF frame would last 100 / 120 = 0.83 hundredths, less than the smallest
// step its clock can hold.
INSTANTIATE_TEST_SUITE_P(
    MovieOptions, ExportRefusals,
    ::testing::Values(ExportRefusal{"UnknownCodecOption", "x.mp4", {"--codec-opt", "nosuch=1"}, 2, "--codec-opt nosuch=1: the libx264 encoder has no option nosuch"},
                      ExportRefusal{"CodecOptionWithoutValue", "x.mp4", {"--codec-opt", "tune"}, 2, "KEY=VALUE"},
                      ExportRefusal{"CrfWithBitrate", "x.mp4", {"--crf", "20", "--bitrate", "1M"}, 2, "exclude each other"},
                      ExportRefusal{"CrfForRawVideo", "x.mkv", {"--crf", "20"}, 2, "--crf 20: the rawvideo encoder has no option crf"},
                      ExportRefusal{"CrfNotANumber", "x.mp4", {"--crf", "1e9"}, 2, "--crf needs a number from 0 to 63"},
                      ExportRefusal{"CrfNegative", "x.mp4", {"--crf", "-1"}, 2, "--crf needs a number from 0 to 63"},
                      ExportRefusal{"CrfPastTheEncoders", "x.mp4", {"--crf", "52"}, 2, "--crf 52: the libx264 encoder takes 0 to 51"},
                      ExportRefusal{"BitrateZero", "x.mp4", {"--bitrate", "0"}, 2, "--bitrate needs a rate from 1 to 2147483647"},
                      ExportRefusal{"BitrateTooLarge", "x.mp4", {"--bitrate", "1T"}, 2, "--bitrate needs a rate"},
                      ExportRefusal{"BitrateNegative", "x.mp4", {"--bitrate", "-5"}, 2, "--bitrate needs a rate"},
                      ExportRefusal{"UnknownPreset", "x.mp4", {"--preset", "sluggish"}, 2, "--preset sluggish: the libx264 encoder refuses it"},
                      ExportRefusal{"NotAVideoEncoder", "x.mkv", {"--codec", "flac"}, 2, "--codec flac: flac is not a video encoder"},
                      ExportRefusal{"BadScale", "x.mp4", {"--scale", "big"}, 2, "--scale needs WxH"},
                      ExportRefusal{"UnknownPixFmt", "x.mp4", {"--pix-fmt", "nosuch"}, 2, "--pix-fmt nosuch: libavutil knows no pixel format nosuch"},
                      ExportRefusal{"PixFmtTheCodecLacks", "x.mkv", {"--codec", "ffv1", "--pix-fmt", "nv12"}, 2,
                                    "does not take pixel format nv12"},
                      ExportRefusal{"EncoderOptionForImages", "p/", {"--crf", "20"}, 2, "apply to videos only"},
                      ExportRefusal{"FormatForAFile", "x.mkv", {"--format", "nut"}, 2, "--format applies to standard output"},
                      ExportRefusal{"UnknownStreamFormat", "-", {"--format", "webm"}, 2, "--format takes nut, y4m or rawvideo"},
                      ExportRefusal{"GifFasterThanItsClock", "x.gif", {"--fps", "120"}, 2, "--fps 120: a GIF holds frame times in hundredths"}),
    [](const auto& p) { return std::string(p.param.label); });

// Codecs a container refuses only when its header is written get the same words.
INSTANTIATE_TEST_SUITE_P(
    Containers, ExportRefusals,
    ::testing::Values(ExportRefusal{"RawInAsf", "x.wmv", {"--codec", "rawvideo"}, 1, "the asf container cannot hold rawvideo video"},
                      ExportRefusal{"WebpInMatroska", "x.mkv", {"--codec", "libwebp"}, 1, "the matroska container cannot hold libwebp video"}),
    [](const auto& p) { return std::string(p.param.label); });

// Without --codec every container gets a codec it takes; an .ico holds one picture.
TEST_F(Pipeline, ContainerDefaultsAndOnePictureContainers) {
    // The codec for wmv and asf is left open, since the test asks just that it is not rawvideo,
    // which the asf container refuses, and that all three frames arrive. The .ico export succeeds
    // with code 0 although it drops two frames, so the note on stderr is what tells the user.
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{16, 8, 24}));
    for (const char* name : {"x.wmv", "x.asf"}) {
        RunResult r = Tool({"export", path, File(name)});
        ASSERT_EQ(r.code, 0) << name << "\n" << r.err;
        Json probe = Probe(File(name));
        EXPECT_NE(probe["codec_name"], "rawvideo") << name;
        EXPECT_EQ(probe["nb_read_frames"], "3") << name;
    }
    RunResult r = Tool({"export", path, File("x.ico")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("is one ICO picture, so it holds frame 0"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(File("x.ico") + ": one ICO picture of frame 0"), std::string::npos) << r.out;
    Json probe = Probe(File("x.ico"));
    EXPECT_EQ(probe["width"], 16);
    EXPECT_EQ(probe["nb_read_frames"], "1");
}

// ---- streams ----

// A stream is not written onto a terminal.
TEST_F(Pipeline, StreamRefusedOnATerminal) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(2, FrameShape{16, 8, 24}));
    // The test makes a pseudo-terminal, because the shell and pipe helpers would give the tool a
    // stdout that is no terminal. O_NOCTTY keeps it from becoming the controlling terminal of the
    // test program. The slave side can be opened only after grantpt and unlockpt.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a pointer to static storage, so the name is copied into a string at once.
    // The arguments are also built before the fork, which leaves little for the child to do.
    std::string slave = ::ptsname(master);
    std::vector<std::string> args = ToolCommand({"export", path, "-"});
    // The child puts the terminal on stdout alone and /dev/null on stdin and stderr, so the
    // refusal can come from stdout only. If execv fails, _exit ends the child there; returning
    // would run the rest of the test suite a second time.
    pid_t pid = ::fork();
    if (pid == 0) {
        int tty = ::open(slave.c_str(), O_RDWR), null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(tty, 1), ::dup2(null, 2);
        std::vector<char*> argv = Argv(args);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // The wanted code 2 differs from the 127 of a failed execv, so a tool that could not be
    // started does not pass for one that refused.
    EXPECT_EQ(ExitCode(status), 2);
}

// Failures name the file: standard output as such, the picture that does not fit.
TEST_F(Pipeline, MessagesNameTheFile) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(2, FrameShape{16, 8, 24}));
    // Writes to /dev/full fail with the error for a full disk, which gives a real write failure
    // without filling anything. The message must say standard output, and the pipe:1 by which
    // ffmpeg's libraries know it must not leak through.
    RunResult r = Shell(ToolLine({"export", path, "-", "--format", "nut"}) + " > /dev/full");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("tgaseq: standard output: cannot write a frame: the disk is full"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("pipe:1"), std::string::npos) << r.err;
    // A TGA header stores width and height in 16 bits, so 65535 is the largest side. 65536 is the
    // first width that does not fit, and a height of 1 keeps the picture small.
    WritePng(File("wide.png"), RgbImage{65536, 1, Bytes(65536 * 3, 7)});
    r = Tool({"import", File("wide.png"), File("w/W0000.TGA")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(File("wide.png") + ": a picture of 65536 x 1 does not fit a TGA frame"), std::string::npos) << r.err;
}

struct StreamCase {
    const char* label;
    FrameShape shape;
    std::vector<std::string> options;
    const char* codec;
    const char* pixFmt;
    // False for the y4m cases, because their frames are converted to YUV and rounding changes the
    // colours; there the test stops after codec, pixel format and frame count.
    bool exact;  // ffmpeg's decode equals the module's colours
};

class Streams : public Pipeline, public ::testing::WithParamInterface<StreamCase> {};

// The summary that an export normally prints has to move to stderr, since a single line of text on
// stdout would end up in the stream. Probing the captured bytes as a file then shows whether they
// are a stream of four frames.
TEST_P(Streams, StandardOutputHoldsOnlyTheStream) {
    const StreamCase& c = GetParam();
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(4, c.shape));
    std::vector<ModuleFrame> frames = ReadModuleFrames(path);
    std::vector<std::string> args = {"export", path, "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = Tool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("standard output: 4 frames"), std::string::npos) << r.err;
    std::string file = File("stream.out");
    // The stream is a temporary object, so it is flushed and closed at the end of this statement,
    // before ffprobe opens the file. Binary mode and the length kept by std::string let zero bytes
    // through.
    std::ofstream(file, std::ios::binary) << r.out;
    Json probe = Probe(file);
    EXPECT_EQ(probe["codec_name"], c.codec);
    EXPECT_EQ(probe["pix_fmt"], c.pixFmt);
    EXPECT_EQ(probe["nb_read_frames"], "4");
    if (!c.exact) return;
    Bytes decoded = FfmpegRgb(file);
    ASSERT_EQ(decoded.size(), 4 * frames[0].rgb.size());
    for (std::size_t k = 0; k < frames.size(); ++k)
        EXPECT_TRUE(std::equal(frames[k].rgb.begin(), frames[k].rgb.end(), decoded.begin() + long(k * frames[0].rgb.size())));
}

INSTANTIATE_TEST_SUITE_P(Cases, Streams,
                         ::testing::Values(StreamCase{"NutByDefault", {31, 9, 24}, {}, "rawvideo", "bgr24", true},
                                           StreamCase{"Nut16", {31, 9, 16}, {}, "rawvideo", "rgb555le", true},
                                           StreamCase{"Nut8AsColour", {31, 9, 8}, {}, "rawvideo", "bgr24", true},
                                           StreamCase{"Y4m", {32, 10, 24}, {"--format", "y4m"}, "rawvideo", "yuv444p", false},
                                           StreamCase{"Y4m420", {32, 10, 24}, {"--format", "y4m", "--pix-fmt", "yuv420p"},
                                                      "rawvideo", "yuv420p", false}),
                         [](const auto& p) { return std::string(p.param.label); });

// A width of 13 gives rows of 39 bytes, which is no multiple of 4, so any row padding would change
// the total of 3 * 13 * 5 * 3 = 585 bytes.
TEST_F(Pipeline, BareFramesAndAStreamBackIn) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{13, 5, 24, true}));
    std::vector<ModuleFrame> frames = ReadModuleFrames(path);
    RunResult raw = Tool({"export", path, "-", "--format", "rawvideo"});
    ASSERT_EQ(raw.code, 0) << raw.err;
    ASSERT_EQ(raw.out.size(), 3u * 13 * 5 * 3);  // bgr24, rows unpadded, top row first
    // The raw stream is in blue, green, red order and the module's colours in red, green, blue, so
    // byte 0 of the one is byte 2 of the other.
    EXPECT_EQ(uint8_t(raw.out[0]), frames[0].rgb[2]);
    EXPECT_EQ(uint8_t(raw.out[2]), frames[0].rgb[0]);

    // The tool to itself through a pipe, and ffmpeg's stream in.
    RunResult r = Shell(ToolLine({"export", path, "-"}) + "| " + ToolLine({"import", "-", File("back/B0000.TGA")}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Tool({"compare", path, File("back/B0000.TGA")}).code, 0);
    r = Shell(Quoted(TGASEQ_FFMPEG) + " -v error -f lavfi -i testsrc2=size=32x16:rate=15 -frames:v 5 -f nut - | " +
              ToolLine({"import", "-", File("lavfi/L0000.TGA")}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadModuleFrames(File("lavfi/L0000.TGA")).size(), 5u);
    // Import from standard input works at the default depth but not with --depth 8, which is
    // refused as a usage error. Nothing is piped in, as the refusal has to come from the
    // arguments.
    r = Tool({"import", "-", File("x/X0000.TGA"), "--depth", "8"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("standard input"), std::string::npos) << r.err;
}

// ---- contact sheets ----

TEST_F(Pipeline, SheetHasATitleAndWritesJpegByName) {
    // The four frames fit in one row, so the height is a plain sum: a picture 64 wide from a 40 x
    // 30 frame is 64 * 30 / 40 = 48 high, and 15 + 48 + 11 + 4 + 4 = 82. The check is fatal
    // because the rows read below rely on that layout.
    std::string path = WriteNumbered(dir.Path(), "SHOT", 1001, std::vector<FrameShape>(4, FrameShape{40, 30, 24}));
    ASSERT_EQ(Tool({"sheet", path, File("s.png"), "--width", "64"}).code, 0);
    RgbImage png = ReadPng(File("s.png"));
    ASSERT_EQ(png.height, 15 + 48 + 11 + 4 + 4);
    // The title strip holds ink (the text), the gap below it none.
    auto inked = [&](int y0, int y1) {
        // Looks at rows y0 up to but not including y1 and counts a pixel as ink when its red byte
        // is exactly 230. Rows 4 to 14 must hold some and rows 0 to 3 none, so the test would
        // notice a title that moved up or was left out.
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < png.width; ++x)
                if (png.rgb[std::size_t(y * png.width + x) * 3] == 230) return true;
        return false;
    };
    EXPECT_TRUE(inked(4, 15));
    EXPECT_FALSE(inked(0, 4));

    RunResult r = Tool({"sheet", path, File("s.jpg"), "--width", "64"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Json probe = Probe(File("s.jpg"));
    EXPECT_EQ(probe["codec_name"], "mjpeg");
    // The JPEG is measured against the PNG of the same sheet, so the layout may not depend on the
    // format. Pixels are not compared, as JPEG changes them.
    EXPECT_EQ(probe["width"], png.width);
    EXPECT_EQ(probe["height"], png.height);
    EXPECT_EQ(Tool({"sheet", path, File("s.gif")}).code, 2);
}

// ---- outputs: --no-clobber, -y, folders made, progress logs ----

struct ClobberCase {
    const char* label;
    std::vector<std::string> args;  // $ is the scratch folder; $/S0000.TGA .. $/S0002.TGA, $/in.avi exist
    // For outputs of several files this is not the first one, so the tool has to look at all the
    // names before it writes, or an earlier file would already be there when it meets this one.
    std::string existing;           // made before the run
    std::vector<std::string> untouched;  // names that must not appear
};

class NoClobber : public Pipeline, public ::testing::WithParamInterface<ClobberCase> {
protected:
    // Makes the inputs that the cases name: three frames S0000 .. S0002 and a video of them for
    // the import case. The ASSERT matters, since a fatal failure in SetUp keeps the test body from
    // running without in.avi.
    void SetUp() override {
        Pipeline::SetUp();
        WriteSeries(dir.Path(), std::vector<FrameShape>(3, FrameShape{16, 8, 24}), "S");
        ASSERT_EQ(Tool({"export", File("S0000.TGA"), File("in.avi")}).code, 0);
    }
};

TEST_P(NoClobber, RefusesBeforeWritingAnything) {
    const ClobberCase& c = GetParam();
    std::string existing = Expand(c.existing);
    // The folder is made first because an ofstream does not create folders and would fail without
    // a word, leaving nothing for --no-clobber to find.
    std::filesystem::create_directories(std::filesystem::path(existing).parent_path());
    std::ofstream(existing) << "keep me";
    std::vector<std::string> args = Expand(c.args);
    args.push_back("--no-clobber");
    RunResult r = Tool(args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(existing + ": exists, and --no-clobber keeps"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::ReadFileBytes(existing), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    for (const std::string& name : c.untouched) EXPECT_FALSE(std::filesystem::exists(Expand(name))) << name;

    // -y (the default) replaces it; with --no-clobber too it is a usage error.
    args.back() = "-y";
    r = Tool(args);
    EXPECT_EQ(r.code, 0) << r.err;
    // The old text was 7 bytes long, and no video or picture is that short, so another size is
    // enough to show that the file was replaced.
    EXPECT_NE(testsupport::ReadFileBytes(existing).size(), 7u);
    args.push_back("--no-clobber");
    EXPECT_EQ(Tool(args).code, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoClobber,
    ::testing::Values(ClobberCase{"Video", {"export", "$/S0000.TGA", "$/out.mkv"}, "$/out.mkv", {}},
                      ClobberCase{"LaterPatternFile", {"export", "$/S0000.TGA", "$/p/f%d.png"}, "$/p/f2.png", {"$/p/f0.png", "$/p/f1.png"}},
                      ClobberCase{"FolderFile", {"export", "$/S0000.TGA", "$/pngs/"}, "$/pngs/S0001.png", {"$/pngs/S0000.png"}},
                      ClobberCase{"LaterSeriesFrame", {"import", "$/in.avi", "$/t/T0000.TGA"}, "$/t/T0002.TGA", {"$/t/T0000.TGA"}},
                      ClobberCase{"Sheet", {"sheet", "$/S0000.TGA", "$/sheet.png"}, "$/sheet.png", {}}),
    [](const auto& p) { return std::string(p.param.label); });

// The runs go in order and are not independent: the import reads a/b/v.mkv, which the first one
// made. Each output lies two folders deep, so making just the last folder would not do. The / at
// the end of k/l/ marks it as a folder, as there is nothing on disk yet to tell.
TEST_F(Pipeline, MissingFoldersAreMadeForEveryOutput) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(2, FrameShape{16, 8, 24}));
    const std::vector<std::vector<std::string>> runs = {
        {"export", path, File("a/b/v.mkv")},       {"export", path, File("c/d/f%04d.png")},
        {"export", path, File("e/f/one.png")},     {"import", File("a/b/v.mkv"), File("g/h/G0000.TGA")},
        {"sheet", path, File("i/j/sheet.jpg")},    {"export", path, File("k/l/")}};
    for (const std::vector<std::string>& args : runs) {
        RunResult r = Tool(args);
        EXPECT_EQ(r.code, 0) << args[2] << ": " << r.err;
    }
    for (const char* made : {"a/b/v.mkv", "c/d/f0000.png", "c/d/f0001.png", "e/f/one.png", "g/h/G0001.TGA", "i/j/sheet.jpg",
                             "k/l/SHOT0001.png"})
        EXPECT_TRUE(std::filesystem::is_regular_file(File(made))) << made;
}

// The progress log's lines, each split into key=value fields.
std::vector<std::map<std::string, std::string>> ProgressLines(const std::string& text) {
    // Lines without the prefix are skipped, so the same function can read a log file and a stdout
    // where the log is mixed with the summary.
    std::vector<std::map<std::string, std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("tgaseq-progress ", 0) != 0) continue;
        std::map<std::string, std::string> fields;
        // 16 is the length of the prefix with its space. The rest is split at spaces and then at
        // the first =, so a value may contain = but no space. Words without = are dropped, and a
        // key given twice keeps its last value.
        std::istringstream words(line.substr(16));
        for (std::string w; words >> w;) {
            std::size_t eq = w.find('=');
            if (eq != std::string::npos) fields[w.substr(0, eq)] = w.substr(eq + 1);
        }
        lines.push_back(fields);
    }
    return lines;
}

TEST_F(Pipeline, ProgressLogsForEveryCommand) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(5, FrameShape{16, 8, 24}));
    // The order counts here too: both imports read a video that an earlier entry exported. Each
    // run handles the same five frames, so the checks on the last line are the same for all of
    // them.
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
        {{"export", path, File("v.avi")}, "export"},
        {{"export", path, File("p/")}, "export"},
        {{"import", File("v.avi"), File("t/T0000.TGA")}, "import"},
        {{"export", path, File("v.mkv"), "--codec", "ffv1"}, "export"},
        {{"import", File("v.mkv"), File("m/M0000.TGA")}, "import"},  // no frame count: duration x rate
        {{"sheet", path, File("s.png")}, "sheet"}};
    for (const auto& [args, command] : runs) {
        std::vector<std::string> withLog = args;
        withLog.insert(withLog.end(), {"--progress", File("log.txt"), "--quiet"});
        RunResult r = Tool(withLog);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");  // the log goes to its file whatever stderr is
        Bytes log = testsupport::ReadFileBytes(File("log.txt"));
        auto lines = ProgressLines(std::string(log.begin(), log.end()));
        ASSERT_GE(lines.size(), 2u) << args[2];
        // operator[] on the map gives an empty string for a key the line lacks, so a missing field
        // fails the comparison instead of crashing. It also adds the key, which is why the lines
        // are not const.
        EXPECT_EQ(lines.front()["state"], "running");
        EXPECT_EQ(lines.back()["state"], "end");
        EXPECT_EQ(lines.back()["code"], "0");
        EXPECT_EQ(lines.back()["command"], command);
        EXPECT_EQ(lines.back()["frame"], "5");
        EXPECT_EQ(lines.back()["total"], "5");
        EXPECT_EQ(lines.back()["left"], "0.00");
        // std::stod throws on an empty or non-numeric text, so this catches a missing fps as well
        // as one written as something other than a number, on the lines in the middle too.
        for (auto& l : lines) EXPECT_NO_THROW(std::stod(l["fps"]));
    }
    // - is standard output, beside the summary; a stream on standard output leaves no room for it.
    RunResult r = Tool({"export", path, File("w.avi"), "--progress", "-"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ProgressLines(r.out).back()["state"], "end");
    EXPECT_NE(r.out.find(File("w.avi") + ": 5 frames"), std::string::npos);
    EXPECT_EQ(Tool({"export", path, "-", "--progress", "-"}).code, 2);
}

// A run that fails says so on the log's last line, with the frames it keeps.
TEST_F(Pipeline, ProgressLogSaysHowTheRunEnded) {
    std::vector<FrameShape> shapes(5, FrameShape{16, 8, 24});
    std::string path = WriteSeries(dir.Path(), shapes);
    std::string bad = WriteSeries(dir.Path(), shapes, "BAD");
    // A 16 x 8 frame of 24 bits takes 18 + 384 bytes, so 30 bytes leave the header and four
    // pixels. Frames 0, 1 and 2 stay whole, which is where the 3 in the expected logs comes from.
    std::filesystem::resize_file(File("BAD0003.TGA"), 30);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string frame, state;
    };
    // The cases separate a failure after some work from one before any: a bad frame 3 leaves
    // frame=3, while a codec the container refuses leaves frame=0 and still gets its closing line.
    // The sheet at the end is a run that succeeds, so state and code are seen to change with the
    // outcome.
    for (const Case& c : {Case{{"export", bad, File("b.avi")}, 1, "3", "failed"},       // kept: the 3 frames before
                          Case{{"export", path, File("f.mp4"), "--codec", "ffv1"}, 1, "0", "failed"},  // refused
                          Case{{"export", bad, File("png/")}, 1, "3", "failed"},
                          Case{{"import", bad, File("t/T0000.TGA")}, 1, "3", "failed"},
                          Case{{"sheet", path, File("s.png")}, 0, "5", "end"}}) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--progress", File("log.txt"), "--quiet"});
        RunResult r = Tool(args);
        ASSERT_EQ(r.code, c.code) << c.args[2] << "\n" << r.err;
        Bytes log = testsupport::ReadFileBytes(File("log.txt"));
        auto lines = ProgressLines(std::string(log.begin(), log.end()));
        ASSERT_FALSE(lines.empty()) << c.args[2];
        EXPECT_EQ(lines.back()["state"], c.state) << c.args[2];
        // The code in the log must equal the exit code checked above, so a program that reads just
        // the log learns the same result as the one that started the tool.
        EXPECT_EQ(lines.back()["code"], std::to_string(c.code)) << c.args[2];
        EXPECT_EQ(lines.back()["frame"], c.frame) << c.args[2];
    }
}

}  // namespace
}  // namespace tooltest
