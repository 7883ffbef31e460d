// export_test.cpp: info --json against the module's records, and export to
// video and image files, checked with ffprobe, ffmpeg's decode and libpng.
#include "tool/tool_fixture.h"

namespace tooltest {
namespace {

using Json = nlohmann::json;

// An empty fixture that only gives its tests a suite name of their own, apart from the other
// ToolTest cases.
class InfoExport : public ToolTest {};

TEST_F(InfoExport, JsonHoldsTheModulesFigures) {
    std::vector<FrameShape> shapes = {{40, 30, 24}, {40, 30, 16, true}, {33, 20, 8}, {40, 30, 24, true}};
    std::string path = WriteSeries(dir.Path(), shapes);
    AVISTREAMINFO si{};
    AVIFILEINFO fi{};
    // The expected values are read through the module itself, so the test compares two routes to
    // the same data instead of fixed numbers.
    std::vector<ModuleFrame> frames = ReadModuleFrames(path, &si, &fi);

    RunResult r = Tool({"info", path, "--json", "--frames"});
    ASSERT_EQ(r.code, 0) << r.err;
    Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["file"]["file_type"], std::string(fi.szFileType));
    EXPECT_EQ(doc["file"]["length"], fi.dwLength);
    EXPECT_EQ(doc["file"]["width"], fi.dwWidth);
    EXPECT_EQ(doc["file"]["height"], fi.dwHeight);
    EXPECT_EQ(doc["file"]["caps"], fi.dwCaps);
    EXPECT_EQ(doc["file"]["suggested_buffer_size"], fi.dwSuggestedBufferSize);
    // JSON arrays compare element by element, so the order of the names is checked too.
    EXPECT_EQ(doc["file"]["caps_names"], Json({"can_read", "can_write", "all_key_frames"}));
    EXPECT_EQ(doc["stream"]["name"], std::string(si.szName));
    EXPECT_EQ(doc["stream"]["type"], "vids");
    EXPECT_EQ(doc["stream"]["length"], si.dwLength);
    EXPECT_EQ(doc["stream"]["rate"], si.dwRate);
    EXPECT_EQ(doc["stream"]["scale"], si.dwScale);
    EXPECT_DOUBLE_EQ(doc["stream"]["frame_rate"].get<double>(), 15.0);
    // Four frames at 15 per second last 4 / 15 s, about 0.267.
    EXPECT_DOUBLE_EQ(doc["stream"]["duration"].get<double>(), 4.0 / 15.0);
    EXPECT_EQ(doc["stream"]["flags"], si.dwFlags);
    EXPECT_EQ(doc["stream"]["frame_rect"]["right"], si.rcFrame.right);
    EXPECT_EQ(doc["stream"]["frame_rect"]["bottom"], si.rcFrame.bottom);
    EXPECT_EQ(doc["stream"]["first_file"], path);
    EXPECT_EQ(doc["stream"]["last_file"], File("SHOT0003.TGA"));
    // A differing length ends the test here, since the loop uses k for both lists.
    ASSERT_EQ(doc["frames"].size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const Json& f = doc["frames"][k];
        EXPECT_EQ(f["index"], k);
        EXPECT_EQ(f["width"], frames[k].width);
        EXPECT_EQ(f["height"], frames[k].height);
        EXPECT_EQ(f["bit_count"], frames[k].depth);
        EXPECT_EQ(f["format_size"], frames[k].format.size());
        EXPECT_EQ(f["palette_entries"], frames[k].PaletteEntries());
        EXPECT_TRUE(f["size_image"].is_number());
    }
    // Without --frames the array is left out.
    EXPECT_FALSE(Json::parse(Tool({"info", path, "--json"}).out).contains("frames"));
}

struct VideoCase {
    const char* label;
    FrameShape shape;
    std::vector<std::string> options;
    const char* out;
    const char* codec;
    // Written as ffprobe prints r_frame_rate, a fraction such as 15/1.
    const char* rate;
    const char* pixFmt = nullptr;  // the stream's pixel format, where it matters
};

class ExportVideo : public ToolTest, public ::testing::WithParamInterface<VideoCase> {};

// Every frame that ffmpeg decodes equals the module's frame, pixel for pixel.
TEST_P(ExportVideo, FfmpegDecodesTheModulesPixels) {
    const VideoCase& c = GetParam();
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(6, c.shape));
    std::vector<ModuleFrame> frames = ReadModuleFrames(path);
    std::string video = File(c.out);
    std::vector<std::string> args = {"export", path, video};
    // Options go after the two paths, so a case without options runs the plain command.
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = Tool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(video + ": 6 frames"), std::string::npos) << r.out;

    Json probe = Probe(video);
    EXPECT_EQ(probe["codec_name"], c.codec);
    EXPECT_EQ(probe["width"], c.shape.width);
    EXPECT_EQ(probe["height"], c.shape.height);
    EXPECT_EQ(probe["r_frame_rate"], c.rate);
    EXPECT_EQ(probe["nb_read_frames"], "6");
    if (c.pixFmt != nullptr) {
        EXPECT_EQ(probe["pix_fmt"], c.pixFmt);
    }

    Bytes decoded = FfmpegRgb(video);
    std::size_t size = std::size_t(c.shape.width * c.shape.height * 3);
    // std::equal below gets no end for decoded, so the length must be right first: six 40 x 30
    // frames are 6 * 3600 = 21600 bytes.
    ASSERT_EQ(decoded.size(), size * frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k)
        EXPECT_TRUE(std::equal(frames[k].rgb.begin(), frames[k].rgb.end(), decoded.begin() + long(k * size)))
            << "frame " << k;
}

// The odd widths matter because DIB rows are padded to 4 bytes: 37 pixels at 24 bits are 111
// bytes, stored as 112, and a padding byte taken for a pixel would shift what follows. 8-bit
// frames stay pal8 as raw video in AVI but come out as bgr24 in Matroska, so those cases name
// their pixel format.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportVideo,
    ::testing::Values(VideoCase{"Avi24", {40, 30, 24}, {}, "out.avi", "rawvideo", "15/1", "bgr24"},
                      VideoCase{"Avi24OddWidth", {37, 21, 24, true}, {}, "out.avi", "rawvideo", "15/1"},
                      VideoCase{"Avi16", {38, 20, 16}, {}, "out.avi", "rawvideo", "15/1", "rgb555le"},
                      VideoCase{"Avi8Palettes", {35, 20, 8, true}, {}, "out.avi", "rawvideo", "15/1", "pal8"},
                      VideoCase{"AviAtGivenRate", {40, 30, 24}, {"--fps", "25"}, "out.avi", "rawvideo", "25/1"},
                      VideoCase{"MkvFfv1", {40, 30, 24}, {"--codec", "ffv1"}, "out.mkv", "ffv1", "15/1"},
                      VideoCase{"MkvRaw", {40, 30, 24}, {}, "out.mkv", "rawvideo", "15/1"},
                      VideoCase{"Mkv8BitAs24", {40, 30, 8}, {}, "out.mkv", "rawvideo", "15/1", "bgr24"},
                      VideoCase{"AviFfv1From8Bit", {40, 30, 8}, {"--codec", "ffv1"}, "out.avi", "ffv1", "15/1"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(InfoExport, RangeOfFrames) {
    std::string path = WriteSeries(dir.Path(), std::vector<FrameShape>(8, FrameShape{}));
    std::vector<ModuleFrame> frames = ReadModuleFrames(path);
    std::string video = File("part.avi");
    // Takes frames 2, 3 and 4, so the first decoded frame has to be the series' frame 2.
    ASSERT_EQ(Tool({"export", path, video, "--start", "2", "--count", "3"}).code, 0);
    EXPECT_EQ(Probe(video)["nb_read_frames"], "3");
    Bytes decoded = FfmpegRgb(video);
    ASSERT_EQ(decoded.size(), 3 * frames[2].rgb.size());
    EXPECT_TRUE(std::equal(frames[2].rgb.begin(), frames[2].rgb.end(), decoded.begin()));
}

// Frames of another size or depth become the first frame's, with one note.
TEST_F(InfoExport, MixedFramesConvertedToTheFirstWithOneNote) {
    // Frame 1 differs from the first in depth, frame 2 in size and frame 3 in both; three
    // conversions must still give a single note.
    std::vector<FrameShape> shapes = {{40, 30, 24}, {40, 30, 8}, {20, 15, 24}, {20, 15, 16}, {40, 30, 24}};
    std::string path = WriteSeries(dir.Path(), shapes);
    std::vector<ModuleFrame> frames = ReadModuleFrames(path);
    std::string video = File("mixed.avi");
    RunResult r = Tool({"export", path, video});
    ASSERT_EQ(r.code, 0) << r.err;
    std::size_t note = r.err.find("converted");
    ASSERT_NE(note, std::string::npos) << r.err;
    // Searching on from one character past the first hit finds a second note if there is one.
    EXPECT_EQ(r.err.find("converted", note + 1), std::string::npos) << r.err;
    Json probe = Probe(video);
    EXPECT_EQ(probe["nb_read_frames"], "5");
    EXPECT_EQ(probe["width"], 40);
    EXPECT_EQ(probe["pix_fmt"], "bgr24");
    Bytes decoded = FfmpegRgb(video);
    // Each frame takes the first one's 3600 bytes, also the two 20 x 15 ones.
    ASSERT_EQ(decoded.size(), 5 * frames[0].rgb.size());
    // A frame of the first one's size and another depth is converted exactly.
    EXPECT_TRUE(std::equal(frames[1].rgb.begin(), frames[1].rgb.end(), decoded.begin() + long(frames[0].rgb.size())));
    // Frame 4 needs no conversion; finding it at byte 4 * 3600 = 14400 shows that the scaled
    // frames before it kept their places. Frames 2 and 3 are not compared, because scaling has no
    // single exact result.
    EXPECT_TRUE(std::equal(frames[4].rgb.begin(), frames[4].rgb.end(), decoded.begin() + long(4 * frames[0].rgb.size())));
}

TEST_F(InfoExport, ImageFilesEqualTheModulesFrames) {
    std::vector<FrameShape> shapes = {{40, 30, 24}, {39, 30, 16, true}, {20, 17, 8}};
    std::string path = WriteSeries(dir.Path(), shapes);
    std::vector<ModuleFrame> frames = ReadModuleFrames(path);

    // A folder: PNGs named after the frames, each at its own size.
    ASSERT_EQ(Tool({"export", path, File("pngs/")}).code, 0);
    EXPECT_EQ(FolderNames(File("pngs")), (std::vector<std::string>{"SHOT0000.png", "SHOT0001.png", "SHOT0002.png"}));
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // Appending the bare digit works for these names because k stays below 10.
        RgbImage png = ReadPng(File("pngs/SHOT000" + std::to_string(k) + ".png"));
        EXPECT_EQ(png.width, frames[k].width);
        EXPECT_EQ(png.height, frames[k].height);
        EXPECT_EQ(png.rgb, frames[k].rgb) << "frame " << k;
    }

    // A pattern: numbered by index; BMPs hold the module's DIB as it is.
    ASSERT_EQ(Tool({"export", path, File("f%03d.bmp"), "--start", "1"}).code, 0);
    // The number in a pattern is the frame's index in the series, not a count of files written:
    // with --start 1 the first file is f001.bmp.
    for (std::size_t k = 1; k < frames.size(); ++k) {
        Bytes bmp = testsupport::ReadFileBytes(File("f00" + std::to_string(k) + ".bmp"));
        // A BMP is a 14-byte file header followed by the DIB, so what comes after byte 14 must be
        // the format block and then the rows.
        Bytes expected = frames[k].format;
        expected.insert(expected.end(), frames[k].rows.begin(), frames[k].rows.end());
        // Guarantees that begin() + 14 below stays inside the buffer.
        ASSERT_GT(bmp.size(), 14u);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(Bytes(bmp.begin() + 14, bmp.end()), expected) << "frame " << k;
    }
    EXPECT_FALSE(std::filesystem::exists(File("f000.bmp")));
    ASSERT_EQ(Tool({"export", path, File("p%d.png")}).code, 0);
    // %d without a width gives p2, with no leading zeros.
    EXPECT_EQ(ReadPng(File("p2.png")).rgb, frames[2].rgb);
}

}  // namespace
}  // namespace tooltest
