// interrupt_test.cpp: Ctrl-C (SIGINT) in the middle of an export or an import:
// the tool stops after the frame in hand, and what it wrote is whole.
#include <chrono>
#include <fstream>
#include <thread>

#include "tool/tool_fixture.h"

namespace tooltest {
namespace {

constexpr int kFrames = 400;
constexpr int kWidth = 1200, kHeight = 900;  // large frames keep each step long beside the signal

class Interrupt : public ToolTest {
protected:
    // Sends SIGINT once the progress line shows, then waits for the tool.
    static int InterruptMidway(TerminalChild& child) {
        EXPECT_TRUE(child.ReadUntil(" frames, ")) << child.Seen();
        child.Signal(SIGINT);
        return child.Wait();
    }
    // A series of kFrames large frames: one frame on disk, the series made of
    // links to it. Returns the first frame's name.
    std::string LinkedSeries() const {
        WriteFrame(File("BIG.TGA"), FrameShape{kWidth, kHeight, 24}, 0);
        char name[32];
        for (int k = 0; k < kFrames; ++k) {
            std::snprintf(name, sizeof name, "S%04d.TGA", k);
            std::filesystem::create_symlink(File("BIG.TGA"), File(name));
        }
        return File("S0000.TGA");
    }
};

TEST_F(Interrupt, ExportLeavesAPlayableVideo) {
    std::string video = File("cut.avi");
    TerminalChild child(ToolCommand({"export", LinkedSeries(), video, "--codec", "ffv1", "--progress", File("log.txt")}));
    EXPECT_EQ(InterruptMidway(child), 130);
    EXPECT_NE(child.Seen().find("interrupted"), std::string::npos) << child.Seen();

    nlohmann::json probe = Probe(video);
    int frames = std::stoi(probe.value("nb_read_frames", "0"));
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, kFrames);
    // The log's last line says so, with the frames the video keeps.
    Bytes log = testsupport::ReadFileBytes(File("log.txt"));
    std::string text(log.begin(), log.end());
    std::string last = text.substr(text.rfind("tgaseq-progress "));
    EXPECT_NE(last.find(" frame=" + std::to_string(frames) + " "), std::string::npos) << last;
    EXPECT_NE(last.find(" state=interrupted code=130\n"), std::string::npos) << last;
    RunResult decode = tooltest::Run({TGASEQ_FFMPEG, "-v", "error", "-i", video, "-f", "null", "-"});
    EXPECT_EQ(decode.code, 0);
    EXPECT_EQ(decode.err, "") << "the video decodes cleanly";
    Bytes bytes = testsupport::ReadFileBytes(video);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("idx1"), std::string::npos) << "the AVI has its index";
    for (const std::string& n : FolderNames(dir.Path())) EXPECT_NE(n[0], '.') << "temporary file left: " << n;
}

// A closed terminal (SIGHUP) stops an export as Ctrl-C does; a second signal
// ends the run at once, and neither leaves a temporary file.
TEST_F(Interrupt, HangupStopsAndASecondSignalLeavesNoTemporaryFile) {
    std::string series = LinkedSeries();
    {
        TerminalChild child(ToolCommand({"export", series, File("hup.mkv"), "--codec", "ffv1"}));
        ASSERT_TRUE(child.ReadUntil(" frames, ")) << child.Seen();
        child.Signal(SIGHUP);
        EXPECT_EQ(child.Wait(), 130) << child.Seen();
        EXPECT_GT(std::stoi(Probe(File("hup.mkv")).value("nb_read_frames", "0")), 0);
    }
    {
        TerminalChild child(ToolCommand({"export", series, File("quit.mkv"), "--codec", "ffv1"}));
        ASSERT_TRUE(child.ReadUntil(" frames, ")) << child.Seen();
        child.Signal(SIGQUIT);
        EXPECT_EQ(child.Wait(), 128 + SIGQUIT) << child.Seen();
        EXPECT_FALSE(std::filesystem::exists(File("quit.mkv")));
    }
    for (int sig : {SIGINT, SIGTERM}) {
        TerminalChild child(ToolCommand({"export", series, File("twice.mkv"), "--codec", "ffv1"}));
        ASSERT_TRUE(child.ReadUntil(" frames, ")) << child.Seen();
        child.Signal(sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // two signals pending at once are one
        child.Signal(sig);
        int code = child.Wait();
        // 130 when the first was done with before the second came.
        EXPECT_TRUE(code == 128 + sig || code == 130) << code << ": " << child.Seen();
        std::filesystem::remove(File("twice.mkv"));
    }
    for (const std::string& n : FolderNames(dir.Path())) EXPECT_NE(n[0], '.') << "temporary file left: " << n;
}

// --no-clobber holds at the end too: a file made while the video is encoded stays.
TEST_F(Interrupt, NoClobberKeepsAFileMadeMeanwhile) {
    TerminalChild child(ToolCommand({"export", LinkedSeries(), File("race.mkv"), "--codec", "ffv1", "--scale", "160x-1", "--no-clobber"}));
    ASSERT_TRUE(child.ReadUntil(" frames, ")) << child.Seen();
    std::ofstream(File("race.mkv")) << "precious";
    EXPECT_EQ(child.Wait(), 1) << child.Seen();
    EXPECT_NE(child.Seen().find(File("race.mkv") + ": exists, and --no-clobber keeps what exists"), std::string::npos) << child.Seen();
    std::ifstream in(File("race.mkv"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    for (const std::string& n : FolderNames(dir.Path())) EXPECT_NE(n[0], '.') << "temporary file left: " << n;
}

TEST_F(Interrupt, SheetWritesNothing) {
    std::string series = LinkedSeries();
    std::vector<std::string> before = FolderNames(dir.Path());
    TerminalChild child(ToolCommand({"sheet", series, File("sheet.png"), "--every", "1", "--columns", "20", "--width", "32"}));
    EXPECT_EQ(InterruptMidway(child), 130);
    EXPECT_NE(child.Seen().find("no sheet written"), std::string::npos) << child.Seen();
    EXPECT_EQ(FolderNames(dir.Path()), before) << "no sheet and no temporary file";
}

TEST_F(Interrupt, ExportToImagesLeavesWholeFiles) {
    std::string series = LinkedSeries();
    std::filesystem::create_directory(File("png"));
    TerminalChild child(ToolCommand({"export", series, File("png")}));
    EXPECT_EQ(InterruptMidway(child), 130);

    std::vector<std::string> names = FolderNames(File("png"));
    ASSERT_FALSE(names.empty());
    EXPECT_LT(names.size(), std::size_t(kFrames));
    RgbImage first = ReadPng(File("png/" + names[0]));
    for (const std::string& n : names) {
        EXPECT_EQ(n.substr(n.size() - 4), ".png") << "no temporary file left: " << n;
        RgbImage img = ReadPng(File("png/" + n));
        EXPECT_EQ(img.width, kWidth) << n;
        EXPECT_EQ(img.height, kHeight) << n;
        EXPECT_EQ(img.rgb, first.rgb) << n << " is whole";
    }
}

TEST_F(Interrupt, ImportLeavesWholeFrames) {
    RgbImage big{kWidth, kHeight, Bytes(std::size_t(kWidth) * kHeight * 3)};
    for (std::size_t i = 0; i < big.rgb.size(); ++i) big.rgb[i] = uint8_t(i / 3 + i % 7);
    WritePng(File("big.png"), big);
    std::vector<std::string> args = {"import"};
    for (int k = 0; k < kFrames; ++k) args.push_back(File("big.png"));
    args.push_back(File("out/T0000.TGA"));
    TerminalChild child(ToolCommand(args));
    EXPECT_EQ(InterruptMidway(child), 130);

    std::vector<std::string> names = FolderNames(File("out"));
    ASSERT_FALSE(names.empty());
    EXPECT_LT(names.size(), std::size_t(kFrames));
    char name[32];
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::snprintf(name, sizeof name, "T%04zu.TGA", k);
        EXPECT_EQ(names[k], name) << "only frame files, numbered without a gap";
    }
    std::vector<ModuleFrame> back = ReadModuleFrames(File("out/T0000.TGA"));
    ASSERT_EQ(back.size(), names.size());
    for (const ModuleFrame& f : back) EXPECT_EQ(f.rgb, big.rgb);
}

}  // namespace
}  // namespace tooltest
