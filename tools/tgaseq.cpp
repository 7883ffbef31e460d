// tgaseq.cpp: the command-line host of the TGA-sequence handler: command-line
// parsing, the help texts and the dispatch to the commands. The module is
// loaded by its exports and driven only through its interface tables.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <new>
#include <set>

#include "commands.h"
#include "libav_log.h"
#include "module_client.h"

namespace tgaseq {
namespace {

constexpr const char* kVersion = "0.2.0";

const char* const kSynopsis =
    "usage: tgaseq info   PATH [--frames] [--json]\n"
    "       tgaseq export PATH OUT [--start N] [--count N] [--fps R] [--codec C]\n"
    "       tgaseq import INPUT... OUT [--depth 8|16|24] [--start N] [--count N]\n"
    "       tgaseq sheet  PATH OUT.png [--columns N] [--width W] [--every K]\n"
    "       tgaseq COMMAND --help | --version\n";

const char* const kIntro =
    "NAME\n"
    "    tgaseq - read and write numbered TGA series through the tgaseq.so handler\n"
    "\n"
    "DESCRIPTION\n"
    "    A series is a run of numbered TGA files, SHOT0010.TGA, SHOT0011.TGA, ...;\n"
    "    PATH names its first frame. The number is the run of digits just before\n"
    "    the extension, every frame keeps its width, and the series runs up to the\n"
    "    first missing number. tgaseq loads the handler module (tgaseq.so next to\n"
    "    this program, or --module PATH) and works only through its interface\n"
    "    tables, as any video host does. Frames come out of it as bottom-up DIBs of\n"
    "    8 (palette), 16 (5-5-5) or 24 bits at 15 frames per second.\n"
    "\n";

const char* const kInfoHelp =
    "  info PATH [--frames] [--json]\n"
    "    What the module reports for the series: file type and stream name, frame\n"
    "    count with first and last file, frame size, rate and duration, suggested\n"
    "    buffer size, caps and flags.\n"
    "    --frames   one more line per frame, read through ReadFormat: index, file\n"
    "               name, depth, size, palette entries\n"
    "    --json     the same as one JSON document: objects \"file\", \"stream\" and,\n"
    "               with --frames, the array \"frames\"; keys are stable, numbers are\n"
    "               JSON numbers (caps and flags also as lists of names)\n"
    "\n";

const char* const kExportHelp =
    "  export PATH OUT [--start N] [--count N] [--fps R] [--codec C]\n"
    "    Decodes every frame through IAVIStream::Read and writes OUT:\n"
    "    - a video file, by its extension (.avi, .mkv, .mov, .mp4, ...), through\n"
    "      libavformat. AVI gets the frames uncompressed by default: the module's\n"
    "      DIB rows as they are (BI_RGB, bottom-up, rows padded to four bytes;\n"
    "      bgr24, rgb555 or pal8 with the frame's palette), so players show\n"
    "      exactly the module's pixels. Other containers get raw video where they\n"
    "      hold it, else their default codec. The first frame fixes the video's\n"
    "      size and pixel format; later frames of another size or depth are\n"
    "      converted to it with libswscale (8-bit videos: a median-cut palette for\n"
    "      each such frame), and the tool says so once.\n"
    "    - a folder (OUT ends in / or is a folder): one PNG per frame, named after\n"
    "      the frame's file (ORBIT0000.TGA -> OUT/ORBIT0000.png).\n"
    "    - a pattern with %d, %04d, ... ending in .png or .bmp: one file per frame,\n"
    "      numbered by the frame's index in the series. PNGs hold 24-bit colour\n"
    "      (5-bit channels widened as v<<3|v>>2); BMPs hold the module's DIB as it\n"
    "      is. Image files keep each frame's own size.\n"
    "    --start N  first frame index to export (default 0)\n"
    "    --count N  number of frames (default: to the end of the series)\n"
    "    --fps R    frame rate of the video: 25, 12.5, 30000/1001, ntsc, ...\n"
    "               (default: the stream's own, 15/1)\n"
    "    --codec C  any libavcodec video encoder (ffv1, rawvideo, mpeg4, ...);\n"
    "               the encoder's pixel format closest to the first frame's is used\n"
    "    The last line tells where the video went, with its frame count, size,\n"
    "    rate, codec and pixel format.\n"
    "\n";

const char* const kImportHelp =
    "  import INPUT... OUT [--depth 8|16|24] [--start N] [--count N]\n"
    "    Reads pictures and writes them as a TGA series through the module's write\n"
    "    path: Open(OUT, OF_CREATE | OF_WRITE), CreateStream, SetFormat, and Write\n"
    "    with AVIIF_KEYFRAME once per frame. OUT is the first frame's name, e.g.\n"
    "    out/SHOT0000.TGA; its folder is made when missing, and the digit field\n"
    "    bounds the number of frames (SHOT0000 holds 10000).\n"
    "    INPUT is a video file (anything libavformat reads), one or more PNG or\n"
    "    BMP files, a folder of them (in name order), or an image pattern with\n"
    "    %d as libavformat reads it (frames/f%04d.png). Pictures are converted\n"
    "    to 24-bit colour with libswscale (bicubic, as the ffmpeg program does).\n"
    "    --depth 24 the default: the colours exactly\n"
    "    --depth 16 5-5-5 words, each channel rounded to the nearest of 32 levels\n"
    "    --depth 8  one palette for the whole series, computed from all imported\n"
    "               frames by median cut (the frames' own colours when there are\n"
    "               256 or fewer); each pixel takes the nearest palette colour, no\n"
    "               dithering. This reads the input twice.\n"
    "    --start N  skip the first N pictures of the input\n"
    "    --count N  import at most N pictures\n"
    "\n";

const char* const kSheetHelp =
    "  sheet PATH OUT.png [--columns N] [--width W] [--every K]\n"
    "    A contact sheet: a grid of thumbnails of the frames, each labelled with\n"
    "    the number in its file name, written as one PNG.\n"
    "    --columns N  thumbnails per row (default 6, at most the number shown)\n"
    "    --width W    width of a thumbnail cell in pixels (default 160); its height\n"
    "                 follows the first frame's shape; frames are fitted into it\n"
    "    --every K    show every K-th frame (default: every frame up to 100\n"
    "                 frames, so that at most 100 are shown)\n"
    "    The sheet is columns x (W + 4) + 4 pixels wide and rows x (H + 15) + 4\n"
    "    high, H the cell height.\n"
    "\n";

const char* const kCommonHelp =
    "OPTIONS OF EVERY COMMAND\n"
    "    --module PATH  load the handler module from PATH\n"
    "    --quiet, -q    print nothing but errors (info --json still prints JSON)\n"
    "    --verbose      also print FFmpeg's library messages down to their verbose\n"
    "                   level (by default only their errors show); each distinct\n"
    "                   message shows once, never once per frame\n"
    "    --help, -h     show this text (after a command: that command's part)\n"
    "    --version      show the version\n"
    "    While export, import and sheet work, a progress line (frames done of\n"
    "    total, frames per second, time left) shows on stderr when stderr is a\n"
    "    terminal. Ctrl-C during export or import stops after the frame in hand:\n"
    "    a video is closed with its index and plays; an image or TGA series holds\n"
    "    whole frame files only.\n"
    "\n"
    "EXIT STATUS\n"
    "    0 success; 1 failure, with a message naming the file and saying what went\n"
    "    wrong, e.g. \"SHOT0013.TGA: not a TGA image or format the handler reads\n"
    "    (AVIERR_BADFORMAT)\"; 2 a usage error; 130 stopped by Ctrl-C.\n"
    "\n"
    "EXAMPLES\n"
    "    tgaseq info samples/orbit/ORBIT0000.TGA --frames\n"
    "    tgaseq export samples/orbit/ORBIT0000.TGA orbit.avi\n"
    "    tgaseq export shots/SHOT0010.TGA shot.mkv --codec ffv1 --fps 24\n"
    "    tgaseq export shots/SHOT0010.TGA pngs/\n"
    "    tgaseq import clip.mp4 out/SHOT0000.TGA --depth 16\n"
    "    tgaseq import frames/ out/F0000.TGA --depth 8\n"
    "    tgaseq sheet shots/SHOT0010.TGA sheet.png --columns 8 --width 120\n";

struct CommandEntry {
    const char* name;
    const char* help;
    std::set<std::string> valueOptions;
    std::set<std::string> flagOptions;
    int (*run)(const CommandLine&);
};

const CommandEntry kCommands[] = {
    {"info", kInfoHelp, {}, {"frames", "json"}, RunInfo},
    {"export", kExportHelp, {"start", "count", "fps", "codec", "on-error"}, {}, RunExport},
    {"import", kImportHelp, {"depth", "start", "count"}, {}, RunImport},
    {"sheet", kSheetHelp, {"columns", "width", "every"}, {}, RunSheet},
};

const CommandEntry* FindCommand(const std::string& name) {
    for (const CommandEntry& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

void PrintHelp(const CommandEntry* only) {
    std::cout << kSynopsis << "\n";
    if (only != nullptr) {
        std::cout << only->help << kCommonHelp;
        return;
    }
    std::cout << kIntro << "COMMANDS\n";
    for (const CommandEntry& c : kCommands) std::cout << c.help;
    std::cout << kCommonHelp;
}

int Run(int argc, char** argv) {
    std::vector<std::string> argsIn(argv + 1, argv + argc);
    CommandLine cl;
    cl.modulePath = DefaultModulePath();
    const CommandEntry* pCommand = nullptr;
    bool help = false, version = false;
    // The command is the first word that is neither an option nor an option's value.
    for (std::size_t i = 0; i < argsIn.size(); ++i) {
        const std::string& a = argsIn[i];
        if (a == "--module") {
            ++i;
            continue;
        }
        if (a.rfind("--", 0) == 0 && pCommand == nullptr) continue;
        if (a[0] != '-' && pCommand == nullptr) {
            pCommand = FindCommand(a);
            if (pCommand == nullptr) {
                for (const std::string& b : argsIn)
                    if (b == "--help" || b == "-h") help = true;
                if (!help) throw UsageError("unknown command " + a);
            }
            break;
        }
    }
    bool commandSeen = false;
    for (std::size_t i = 0; i < argsIn.size(); ++i) {
        const std::string& a = argsIn[i];
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--quiet" || a == "-q") {
            cl.quiet = true;
        } else if (a == "--verbose") {
            cl.verbose = true;
        } else if (a == "--module") {
            if (++i >= argsIn.size()) throw UsageError("--module needs a path");
            cl.modulePath = argsIn[i];
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            std::string name = a.substr(2), value;
            bool inlineValue = false;
            if (std::size_t eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                inlineValue = true;
            }
            if (pCommand != nullptr && pCommand->valueOptions.count(name)) {
                if (!inlineValue) {
                    if (++i >= argsIn.size()) throw UsageError("--" + name + " needs a value");
                    value = argsIn[i];
                }
                cl.values[name] = value;
            } else if (pCommand != nullptr && pCommand->flagOptions.count(name) && !inlineValue) {
                cl.flags.push_back(name);
            } else if (!help) {
                throw UsageError("unknown option " + a + (pCommand ? std::string(" for ") + pCommand->name : std::string()));
            }
        } else if (a.size() > 1 && a[0] == '-') {
            if (!help) throw UsageError("unknown option " + a);
        } else if (!commandSeen && pCommand != nullptr && a == pCommand->name) {
            commandSeen = true;
        } else {
            cl.args.push_back(a);
        }
    }
    if (help) {
        PrintHelp(pCommand);
        return 0;
    }
    if (version) {
        std::cout << "tgaseq " << kVersion << "\n";
        return 0;
    }
    if (pCommand == nullptr) throw UsageError("no command given");
    if (cl.quiet && cl.verbose) throw UsageError("--quiet and --verbose contradict each other");
    cl.command = pCommand->name;
    RouteLibavLog(cl.command, cl.verbose ? Verbosity::kVerbose : cl.quiet ? Verbosity::kQuiet : Verbosity::kNormal);
    return pCommand->run(cl);
}

}  // namespace

bool CommandLine::Flag(const std::string& name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

long CommandLine::Number(const std::string& name, long fallback, long lowest, long highest) const {
    std::optional<std::string> v = Value(name);
    if (!v) return fallback;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(v->c_str(), &end, 10);
    bool number = !v->empty() && !std::isspace(static_cast<unsigned char>(v->front())) && *end == '\0';
    if (!number || errno != 0 || n < lowest || n > highest)
        throw UsageError("--" + name + " needs a whole number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + ", not " + *v);
    return n;
}

void Note(const CommandLine& cl, const std::string& text) {
    if (!cl.quiet) std::cerr << "tgaseq " << cl.command << ": " << text << "\n";
}

}  // namespace tgaseq

int main(int argc, char** argv) {
    try {
        return tgaseq::Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "tgaseq: out of memory\n";
        return 1;
    } catch (const tgaseq::UsageError& e) {
        std::cerr << "tgaseq: " << e.what() << "\n" << tgaseq::kSynopsis << "Try tgaseq --help.\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tgaseq: " << e.what() << "\n";
        return 1;
    }
}
