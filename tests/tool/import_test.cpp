// import_test.cpp: import of videos that ffmpeg made and of PNG files, read
// back through the module and compared with ffmpeg's decode of the input.
#include "tool/tool_fixture.h"

namespace tooltest {
namespace {

// A picture of 3072 colours, another each frame.
const char* const kManyColours = "nullsrc=s=64x48:r=15,geq=r='X*4':g='Y*5':b='(X+Y)*2+N*10'";

struct ImportCase {
    const char* label;
    const char* source;  // ffmpeg test source
    std::vector<std::string> codec;
    const char* file;
    int depth;
};

class ImportVideo : public ToolTest, public ::testing::WithParamInterface<ImportCase> {};

long Distance(const uint8_t* a, const RGBQUAD& q) {
    long dr = long(a[0]) - q.rgbRed, dg = long(a[1]) - q.rgbGreen, db = long(a[2]) - q.rgbBlue;
    return dr * dr + dg * dg + db * db;
}

TEST_P(ImportVideo, SeriesReadsBackAsFfmpegDecodes) {
    const ImportCase& c = GetParam();
    const int frames = 5, width = 64, height = 48;
    std::string video = File(c.file);
    MakeVideo(video, c.source, frames, c.codec);
    Bytes decoded = FfmpegRgb(video);
    std::string series = File("out/SHOT0000.TGA");
    RunResult r = Tool({"import", video, series, "--depth", std::to_string(c.depth)});
    ASSERT_EQ(r.code, 0) << r.err;
    if (c.depth == 8) {
        EXPECT_NE(r.err.find("palette"), std::string::npos) << "the palette method is named";
    }

    std::vector<ModuleFrame> back = ReadModuleFrames(series);
    ASSERT_EQ(back.size(), std::size_t(frames));
    std::size_t size = std::size_t(width * height * 3);
    ASSERT_EQ(decoded.size(), size * frames);
    for (int k = 0; k < frames; ++k) {
        const ModuleFrame& f = back[std::size_t(k)];
        ASSERT_EQ(f.depth, c.depth);
        ASSERT_EQ(f.width, width);
        ASSERT_EQ(f.height, height);
        const uint8_t* want = decoded.data() + std::size_t(k) * size;
        if (c.depth == 24) {
            EXPECT_TRUE(std::equal(f.rgb.begin(), f.rgb.end(), want)) << "frame " << k;
            continue;
        }
        int worst = 0;
        std::size_t notNearest = 0;
        for (std::size_t i = 0; i < size; i += 3) {
            for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(int(f.rgb[i + ch]) - int(want[i + ch])));
            if (c.depth == 8) {
                // The colour read back is a palette colour nearest to the input's.
                long best = Distance(want + i, f.Palette()[0]);
                for (int e = 1; e < f.PaletteEntries(); ++e) best = std::min(best, Distance(want + i, f.Palette()[e]));
                RGBQUAD got{f.rgb[i + 2], f.rgb[i + 1], f.rgb[i], 0};
                if (Distance(want + i, got) != best) ++notNearest;
            }
        }
        // 5-bit channels: rounded to the nearest of 32 levels and widened again.
        if (c.depth == 16) {
            EXPECT_LE(worst, 5) << "frame " << k;
        }
        EXPECT_EQ(notNearest, 0u) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportVideo,
    ::testing::Values(
        ImportCase{"RawRgbAvi24", "testsrc2=size=64x48:rate=15", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, "in.avi", 24},
        ImportCase{"Ffv1Yuv24", "testsrc2=size=64x48:rate=25", {"-c:v", "ffv1", "-pix_fmt", "yuv420p"}, "in.mkv", 24},
        ImportCase{"Mpeg4Yuv24", "testsrc=size=64x48:rate=25", {"-c:v", "mpeg4", "-q:v", "3"}, "in.mp4", 24},
        ImportCase{"Ffv1At16", "testsrc2=size=64x48:rate=25", {"-c:v", "ffv1"}, "in.mkv", 16},
        ImportCase{"ManyColoursAt8", kManyColours, {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, "in.mkv", 8},
        ImportCase{"FewColoursAt8", "testsrc=size=64x48:rate=15", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, "in.avi", 8}),
    [](const auto& p) { return std::string(p.param.label); });

// Every frame of the imported series, colours one frame after another.
Bytes SeriesRgb(const std::vector<ModuleFrame>& frames) {
    Bytes all;
    for (const ModuleFrame& f : frames) all.insert(all.end(), f.rgb.begin(), f.rgb.end());
    return all;
}

// ffmpeg's decode of every frame at its own size, without dropped or repeated frames.
Bytes FfmpegRgbOwnSizes(const std::string& video) {
    RunResult r = Run({TGASEQ_FFMPEG, "-v", "error", "-i", video, "-autoscale", "0", "-fps_mode", "passthrough", "-f",
                       "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(r.code, 0) << r.err;
    return Bytes(r.out.begin(), r.out.end());
}

// Pictures and videos whose rows are no multiple of libswscale's vector step,
// and a stream whose size changes: every frame comes in at its own size as
// ffmpeg decodes it (libswscale writes past the end of such rows, which once
// overran the tool's pictures and crashed it).
TEST_F(ToolTest, ImportOddSizesAndSizeChangesAsFfmpegDecodes) {
    struct Case {
        const char* file;
        const char* source;
        std::vector<const char*> sizes;  // one ffmpeg-made part per size, joined by cat
        int frames;                      // per part
        std::vector<std::string> codec;
        bool stdinput;
    };
    // testsrc2 makes yuv420p pictures (sizes even), testsrc rgb24 ones (any size).
    const Case cases[] = {
        {"s2.jpg", "testsrc2", {"2x2"}, 1, {}, false},
        {"s3.jpg", "testsrc", {"3x3"}, 1, {}, false},
        {"w30.jpg", "testsrc2", {"30x10"}, 1, {}, false},
        {"s13.jpg", "testsrc", {"13x13"}, 1, {}, false},
        {"o95.jpg", "testsrc", {"95x63"}, 1, {}, false},
        {"w30.tif", "testsrc2", {"30x10"}, 1, {}, false},
        {"y10.y4m", "testsrc2", {"10x10"}, 3, {}, true},
        {"w202.mkv", "testsrc2", {"202x100"}, 3, {"-c:v", "ffv1"}, false},
        {"change.ts", "testsrc2", {"64x48", "200x100", "30x10"}, 6, {"-c:v", "mpeg2video"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string video = File(c.file), parts;
        for (const char* size : c.sizes) {
            std::string part = File(std::string(size) + "-" + c.file);
            MakeVideo(part, std::string(c.source) + "=size=" + size + ":rate=15", c.frames, c.codec);
            parts += " '" + part + "'";
        }
        ASSERT_EQ(tooltest::Run({"/bin/sh", "-c", "cat" + parts + " > '" + video + "'"}).code, 0);
        Bytes decoded = FfmpegRgbOwnSizes(video);
        std::string series = File(std::string("out-") + c.file + "/F0000.TGA");
        std::string tool;
        for (const std::string& a : ToolCommand({"import", c.stdinput ? "-" : video, series, "-q"})) tool += "'" + a + "' ";
        RunResult r = tooltest::Run({"/bin/sh", "-c", tool + (c.stdinput ? "< '" + video + "'" : "")});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<ModuleFrame> back = ReadModuleFrames(series);
        ASSERT_FALSE(back.empty());
        std::string first = std::to_string(back.front().width) + "x" + std::to_string(back.front().height);
        std::string last = std::to_string(back.back().width) + "x" + std::to_string(back.back().height);
        EXPECT_EQ(first, c.sizes.front());
        EXPECT_EQ(last, c.sizes.back());
        Bytes got = SeriesRgb(back);
        ASSERT_EQ(got.size(), decoded.size()) << back.size() << " frames";
        EXPECT_TRUE(got == decoded);
    }
}

// Few colours fit the palette exactly; many get 256 median-cut entries.
TEST_F(ToolTest, PaletteMethodSaysWhichAndFewColoursStayExact) {
    std::string video = File("few.avi");
    MakeVideo(video, "testsrc=size=64x48:rate=15", 3, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"});
    Bytes decoded = FfmpegRgb(video);
    RunResult r = Tool({"import", video, File("few/F00.TGA"), "--depth", "8"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<ModuleFrame> back = ReadModuleFrames(File("few/F00.TGA"));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_NE(r.err.find("the frames' own"), std::string::npos) << r.err;
    for (std::size_t k = 0; k < back.size(); ++k) {
        EXPECT_TRUE(std::equal(back[k].rgb.begin(), back[k].rgb.end(), decoded.begin() + long(k * back[k].rgb.size())));
    }

    std::string many = File("many.mkv");
    MakeVideo(many, kManyColours, 3, {"-c:v", "ffv1", "-pix_fmt", "bgr0"});
    r = Tool({"import", many, File("many/F00.TGA"), "--depth", "8"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("median-cut palette of 256 colours"), std::string::npos) << r.err;
}

// PNG files, as a folder or a list, with --start and --count.
TEST_F(ToolTest, ImportPngFilesFolderAndList) {
    std::filesystem::create_directory(File("pngs"));
    std::vector<RgbImage> images;
    for (int k = 0; k < 4; ++k) {
        RgbImage img{30, 20, Bytes(30 * 20 * 3)};
        for (std::size_t i = 0; i < img.rgb.size(); ++i) img.rgb[i] = uint8_t(i * 5 + std::size_t(k) * 40);
        WritePng(File("pngs/p" + std::to_string(k) + ".png"), img);
        images.push_back(img);
    }
    ASSERT_EQ(Tool({"import", File("pngs"), File("a/A0000.TGA")}).code, 0);
    std::vector<ModuleFrame> back = ReadModuleFrames(File("a/A0000.TGA"));
    ASSERT_EQ(back.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(back[std::size_t(k)].rgb, images[std::size_t(k)].rgb) << k;

    RunResult r = Tool({"import", File("pngs/p3.png"), File("pngs/p0.png"), File("pngs/p1.png"), File("b/B0000.TGA"),
                        "--start", "1", "--count", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    back = ReadModuleFrames(File("b/B0000.TGA"));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].rgb, images[0].rgb);
}

// A series or picture pattern with a gap: every form imports up to the gap,
// keeps those frames and says what lies past it; --count says nothing.
TEST_F(ToolTest, ImportStopsAtAGapAndSaysSo) {
    std::filesystem::create_directory(File("pngs"));
    std::filesystem::create_directory(File("tgas"));
    for (int k : {0, 1, 2, 4, 5}) {
        RgbImage img{8, 6, Bytes(8 * 6 * 3, uint8_t(k * 40))};
        WritePng(File("pngs/f000" + std::to_string(k) + ".png"), img);
    }
    WriteSeries(File("tgas"), std::vector<FrameShape>(6, FrameShape{8, 6, 24}), "T");
    std::filesystem::remove(File("tgas/T0003.TGA"));
    const std::string tgaEnd = "series ends at T0002.TGA; T0004.TGA .. T0005.TGA also exist (2 files) (T0003.TGA missing)";
    const std::string pngEnd = "series ends at f0002.png; f0004.png .. f0005.png also exist (2 files) (f0003.png missing)";
    struct Case {
        std::string input, says;
    };
    for (const Case& c : {Case{File("tgas/T0000.TGA"), tgaEnd}, Case{File("tgas"), tgaEnd}, Case{File("tgas/T%04d.TGA"), tgaEnd},
                          Case{File("pngs/f%04d.png"), pngEnd}, Case{File("pngs/f####.png"), pngEnd}}) {
        std::filesystem::remove_all(File("o"));
        RunResult r = Tool({"import", c.input, File("o/O0000.TGA")});
        ASSERT_EQ(r.code, 0) << c.input << "\n" << r.err;
        EXPECT_NE(r.err.find(c.input + ": " + c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
        EXPECT_EQ(ReadModuleFrames(File("o/O0000.TGA")).size(), 3u) << c.input;
    }
    RunResult r = Tool({"import", File("pngs/f%04d.png"), File("c/C0000.TGA"), "--count", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tooltest
