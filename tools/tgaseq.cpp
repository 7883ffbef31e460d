// tgaseq.cpp: the command-line host of the TGA-sequence handler: command-line
// parsing, the help texts and the dispatch to the commands. The module is
// loaded by its exports and driven only through its interface tables.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <regex>
#include <set>

#include "commands.h"
#include "libav_log.h"
#include "module_client.h"
#include "output_file.h"
#include "progress.h"
#include "reasons.h"

namespace tgaseq {
namespace {

constexpr const char* kVersion = "0.2.0";

// Printed at the top of every help text and again by main after a usage error, so it must stay
// short and end in a newline.
const char* const kSynopsis =
    "usage: tgaseq info    PATH [--frames [A-B[:STEP]]] [--hash md5|sha1|sha256] [--json]\n"
    "       tgaseq export  PATH OUT|- [--frames A-B[:STEP] | --start N --count N] [--fps R]\n"
    "                      [--codec C] [--pix-fmt F] [--crf Q | --bitrate B] [--preset P]\n"
    "                      [--gop N] [--scale WxH] [--codec-opt KEY=VALUE]... [--start-number N]\n"
    "                      [--format nut|y4m|rawvideo] [--on-error stop|skip|hold|black]\n"
    "       tgaseq import  INPUT...|- OUT [--depth 8|16|24] [--start N] [--count N] [--start-number N]\n"
    "       tgaseq sheet   PATH OUT.png|OUT.jpg [--frames A-B[:STEP]] [--columns N] [--width W] [--every K]\n"
    "       tgaseq compare A B\n"
    "       tgaseq COMMAND --help | --version\n";

// Shown only in the full help, between the synopsis and the COMMANDS heading. The blank line at
// its end is what separates it from that heading, as PrintHelp adds none.
const char* const kIntro =
    "NAME\n"
    "    tgaseq - read and write numbered TGA series through the tgaseq.so handler\n"
    "\n"
    "DESCRIPTION\n"
    "    tgaseq inspects, previews and converts numbered TGA series: it tells what\n"
    "    a series holds, exports it to a review movie, a stream or image files,\n"
    "    imports video or pictures as a new series, compares two series frame by\n"
    "    frame and draws contact sheets.\n"
    "\n"
    "    A series is a run of numbered TGA files, SHOT0010.TGA, SHOT0011.TGA, ...;\n"
    "    PATH names it by its first frame, by its folder (which must hold one\n"
    "    series), or by a pattern, SHOT%04d.TGA or SHOT####.TGA (the lowest number\n"
    "    found is the first frame). The number is the run of digits just before\n"
    "    the extension, every frame keeps its width, and the series runs up to the\n"
    "    first missing number. Folders are read in natural order (f2 before f10).\n"
    "    tgaseq loads the handler module (tgaseq.so next to\n"
    "    this program, or --module PATH) and works only through its interface\n"
    "    tables, as any video host does. Frames come out of it as bottom-up DIBs of\n"
    "    8 (palette), 16 (5-5-5) or 24 bits at 15 frames per second.\n"
    "\n";

// PrintHelp joins the command texts without adding anything between them, so each one starts with
// its own usage line and ends with an empty line. An option described here must also stand in the
// info row of kCommands, or Run refuses it as unknown.
const char* const kInfoHelp =
    "  info PATH [--frames [A-B[:STEP]]] [--hash md5|sha1|sha256] [--json]\n"
    "    What the module reports for the series: file type and stream name, frame\n"
    "    count with first and last file, frame size, rate and duration, suggested\n"
    "    buffer size, caps and flags.\n"
    "    --frames   one more line per frame, read whole (ReadFormat and Read): index,\n"
    "               file name, depth, size, palette entries, and what the file's own\n"
    "               header holds (depth, alpha bits, run-length or raw, origin); a\n"
    "               frame that cannot be read is marked BAD with its reason, the\n"
    "               others still listed, and the exit status is 1. With A-B[:STEP]\n"
    "               only the frames numbered A to B in their file names (every\n"
    "               STEP-th)\n"
    "    --hash H   each listed frame's digest (md5, sha1 or sha256) of the pixels\n"
    "               the module hands out, top row first, rows unpadded (8-bit\n"
    "               colour-mapped frames: then 256 palette entries, B,G,R,255\n"
    "               where the file's map has one, else 0,0,0,0): the bytes of\n"
    "               ffmpeg's rawvideo, so `ffmpeg -i SHOT%04d.TGA -f framemd5 -`\n"
    "               shows the same MD5s for 8, 15, 16 and 24-bit files (not for\n"
    "               32-bit files or 32-bit map entries: ffmpeg hashes their\n"
    "               alpha). Implies --frames.\n"
    "    --json     the same as one JSON document: objects \"file\", \"stream\",\n"
    "               \"series_end\" and, with --frames, the array \"frames\" (each with\n"
    "               \"ok\", \"error\" when bad, \"file_header\"); keys are stable, numbers\n"
    "               are JSON numbers (caps and flags also as lists of names). Bytes\n"
    "               of a name that are not UTF-8 are written as the four characters\n"
    "               \\xHH, so the document always parses.\n"
    "    When files with higher numbers exist past the series' end (one look at the\n"
    "    folder), a line says so: \"series ends at G0007.TGA; G0009.TGA .. G0020.TGA\n"
    "    also exist (12 files) (G0008.TGA missing)\".\n"
    "\n";

// The options --progress and --no-clobber are accepted by export too but are described in
// kCommonHelp, since import and sheet share them. The widening rule v<<3|v>>2 maps the ends of the
// 5-bit range onto the ends of the 8-bit one: 31 gives 248|7 = 255 and 0 stays 0, while 16 gives
// 128|4 = 132.
const char* const kExportHelp =
    "  export PATH OUT|- [options]\n"
    "    Decodes every frame through IAVIStream::Read and writes OUT:\n"
    "    - a video file, by its extension (.avi, .mkv, .mov, .mp4, ...), through\n"
    "      libavformat. AVI gets the frames uncompressed by default: the module's\n"
    "      DIB rows as they are (BI_RGB, bottom-up, rows padded to four bytes;\n"
    "      bgr24, rgb555 or pal8 with the frame's palette), so players show\n"
    "      exactly the module's pixels. Other containers get raw video where they\n"
    "      hold it, else their default codec; .mp4 and .mov get H.264 (libx264)\n"
    "      in yuv420p, which browsers and players open. The first frame fixes the video's\n"
    "      size and pixel format; later frames of another size or depth are\n"
    "      converted to it with libswscale (8-bit videos: a median-cut palette for\n"
    "      each such frame), and the tool says so once.\n"
    "    - a folder (OUT ends in / or is a folder): one PNG per frame, named after\n"
    "      the frame's file (ORBIT0000.TGA -> OUT/ORBIT0000.png).\n"
    "    - one picture (a name ending in .png, .bmp, .jpg, .tif, .ppm, ..., or\n"
    "      .ico and .avif, containers of one picture): the first frame asked for,\n"
    "      as a real picture of that type; the tool says which frame it wrote.\n"
    "      A name libavformat has no picture type of its own for is refused.\n"
    "    - a pattern with %d, %04d, ... or ####, ending in an image extension\n"
    "      (.png, .bmp, .jpg, .tif, ...): one file per frame, numbered as the\n"
    "      frame's TGA file is (SHOT1001.TGA -> f1001.png)\n"
    "      unless --start-number N renumbers them N, N+1, ... (at most 19 digits,\n"
    "      in the file name: a %d in a folder name is refused;\n"
    "      every name is looked at before the first is written). PNGs hold 24-bit colour\n"
    "      (5-bit channels widened as v<<3|v>>2); BMPs hold the module's DIB as it\n"
    "      is. Image files keep each frame's own size; they are written by as many\n"
    "      threads as the machine has.\n"
    "    - \"-\": a stream on standard output (tgaseq export S0001.TGA - | ffplay -)\n"
    "    --format F      the stream's container: nut (default, raw video), y4m\n"
    "                    (yuv444p unless --pix-fmt says) or rawvideo (bare frames)\n"
    "    --frames A-B[:STEP]  the frames numbered A to B in their file names, both\n"
    "                    included, every STEP-th (default step 1)\n"
    "    --start N       first frame index to export (default 0)\n"
    "    --count N       number of frames (default: to the end of the series); a\n"
    "                    range past the end is a failure that says where it ends\n"
    "    --on-error P    a frame that cannot be read: stop (default: a video keeps\n"
    "                    the frames before it, closed and playable, exit 1), skip\n"
    "                    (leave it out; exit 1 when every frame asked for is left\n"
    "                    out), hold (repeat the frame before) or black\n"
    "    --start-number N  the number of the first image file of a pattern\n"
    "    --fps R         frame rate of the video: 25, 12.5, 30000/1001, ntsc, ...\n"
    "                    (default: the stream's own, 15/1)\n"
    "    --codec C       any libavcodec video encoder (ffv1, libx264, mpeg4, ...);\n"
    "                    the encoder's pixel format closest to the first frame's is\n"
    "                    used. Encoders run on as many threads as the machine has.\n"
    "    --pix-fmt F     the video's pixel format (yuv420p, yuv444p, bgr0, ...)\n"
    "    --crf Q         constant quality for encoders that have it, 0 to 63\n"
    "                    (libx264, libx265: 0-51, lower is better, 23 by default)\n"
    "    --bitrate B     target bit rate instead: 8M, 2500k, ... (1 to 2147483647)\n"
    "    --preset P      the encoder's speed preset (libx264: ultrafast .. veryslow)\n"
    "    --gop N         a key frame at least every N frames\n"
    "    --scale WxH     fit the frames into W x H keeping their shape (W or H may\n"
    "                    be -1: follow the other); sizes are made even where the\n"
    "                    pixel format halves the colour planes\n"
    "    --codec-opt KEY=VALUE  an encoder option as libavcodec names it (tune=film,\n"
    "                    x264-params=..., level=3); may be given more than once\n"
    "    The last line tells where the video went, with its frame count, size,\n"
    "    rate, codec and pixel format. 8-bit frames reach encoders that take\n"
    "    palettes (gif, png, zmbv) with their palettes; GIF gets a median-cut\n"
    "    palette of each colour frame. The tool says once when a file's alpha is\n"
    "    dropped (the module hands out colour only).\n"
    "\n";

// The # and %d forms of OUT are two spellings of one pattern: SHOT####.TGA stands for
// SHOT%04d.TGA. A change to the digit limits or the defaults told here has to be made in the
// import command as well, because this text is plain words that nothing checks against the code.
const char* const kImportHelp =
    "  import INPUT...|- OUT [--depth 8|16|24] [--start N] [--count N] [--start-number N]\n"
    "    Reads pictures and writes them as a TGA series through the module's write\n"
    "    path: Open(OUT, OF_CREATE | OF_WRITE), CreateStream, SetFormat, and Write\n"
    "    with AVIIF_KEYFRAME once per frame. OUT is the first frame's name, e.g.\n"
    "    out/SHOT0000.TGA; its folder is made when missing, and the digit field\n"
    "    bounds the number of frames (SHOT0000 holds 10000). OUT may be a pattern\n"
    "    (out/SHOT%04d.TGA, out/SHOT####.TGA, exactly one %d or %0Nd, in the file\n"
    "    name, not a folder's): the first frame is numbered --start-number\n"
    "    (default 0). Frame names hold at most 9\n"
    "    digits. No frame written may be a file the run reads.\n"
    "    INPUT is a video file (anything libavformat reads), - for a stream on\n"
    "    standard input (nut, y4m, ...), one or more PNG or BMP files, a folder of\n"
    "    them (in natural order), an image pattern with %d as libavformat reads it\n"
    "    (frames/f%04d.png), or a TGA series in any form PATH takes (a folder of\n"
    "    TGA files among them), read through the module. Videos are decoded on\n"
    "    as many threads as the machine has. Pictures are converted\n"
    "    to 24-bit colour with libswscale (bicubic, as the ffmpeg program does).\n"
    "    --depth 24 the default: the colours exactly\n"
    "    --depth 16 5-5-5 words, each channel rounded to the nearest of 32 levels\n"
    "    --depth 8  one palette for the whole series, computed from all imported\n"
    "               frames by median cut (the frames' own colours when there are\n"
    "               256 or fewer); each pixel takes the nearest palette colour, no\n"
    "               dithering. This reads the input twice (so not from -).\n"
    "    --start N  skip the first N pictures of the input\n"
    "    --count N  import at most N pictures\n"
    "    OUT must name a .TGA file. A missing input is named before anything is\n"
    "    made; folders made for OUT are removed again when nothing went in; the\n"
    "    tool says once when the input's alpha is dropped.\n"
    "\n";

// The defaults and sizes repeat constants of sheet.cpp and must change with them: 4 is kGap, the
// 15 of a row is kLabel + kGap, and the title strip is kTitle. With 6 columns of 160 pixels the
// sheet is 6 x 164 + 4 = 988 wide; 17 rows of cells 90 high make 15 + 17 x 105 + 4 = 1804. A
// series of 250 frames gets a default K of (250 + 99) / 100 = 3, which shows 84 cells.
const char* const kSheetHelp =
    "  sheet PATH OUT.png|OUT.jpg [--frames A-B[:STEP]] [--columns N] [--width W] [--every K]\n"
    "    A contact sheet: a grid of thumbnails of the frames, each labelled with\n"
    "    the number in its file name, written as one PNG (JPEG when OUT ends in\n"
    "    .jpg or .jpeg).\n"
    "    --frames A-B[:STEP]  only the frames numbered A to B\n"
    "    --columns N  thumbnails per row (default 6, at most the number shown)\n"
    "    --width W    width of a thumbnail cell in pixels (default 160); its height\n"
    "                 follows the first frame's shape; frames are fitted into it\n"
    "    --every K    show every K-th frame (default: every frame up to 100\n"
    "                 frames, so that at most 100 are shown)\n"
    "    The sheet is columns x (W + 4) + 4 pixels wide and 15 + rows x (H + 15)\n"
    "    + 4 high (a title line, then the rows), H the cell height, which is\n"
    "    kept between W/4 and 4 x W whatever the frames' shape; a sheet of more\n"
    "    than 65535 pixels on a side or 1 GiB is refused. A frame that cannot be read shows as a crossed-out cell.\n"
    "\n";

// Status 3 belongs to this command alone and is missing from the common EXIT STATUS list. It can
// reach the shell only as the return value of RunCompare, which Run passes on unchanged; an
// exception that main catches ends in 1 or 2 instead.
const char* const kCompareHelp =
    "  compare A B\n"
    "    Reads two series through the module and says, frame by frame, where they\n"
    "    differ: size, depth, and pixels (colours as shown, so a palette in another\n"
    "    order, or run-length against raw files, is no difference). A frame that\n"
    "    cannot be read is marked (\"frame 3: B0003.TGA cannot be read: ...; not\n"
    "    compared\") and the comparison goes on. Exit status 0 when they hold the\n"
    "    same frames, 1 when they differ, 3 when a series or a frame could not be\n"
    "    read, so they could not be compared in full (2: a usage error).\n"
    "\n";

// Closes both the full help and the help of one command. Options marked (export, import, sheet)
// are those whose names stand in the three matching rows of kCommands; info and compare refuse
// them as unknown. The others are handled by name in Run before any row is consulted, which is why
// no row lists them.
const char* const kCommonHelp =
    "OPTIONS OF EVERY COMMAND\n"
    "    --module PATH  load the handler module from PATH\n"
    "    --quiet, -q    print nothing but errors (info --json still prints JSON)\n"
    "    --verbose      also print FFmpeg's library messages down to their verbose\n"
    "                   level (by default their errors show, and their warnings\n"
    "                   about the input read, such as a damaged picture; --quiet\n"
    "                   leaves the errors); each distinct message shows once,\n"
    "                   never once per frame\n"
    "    --help, -h     show this text (after a command: that command's part)\n"
    "    --version      show the version\n"
    "    -y, --yes      replace outputs that exist, without asking: what export,\n"
    "                   import and sheet do anyway (accepted for ffmpeg habits)\n"
    "    --no-clobber   (export, import, sheet) refuse to touch anything that\n"
    "                   exists: every output name is looked at first and the run\n"
    "                   fails (exit 1) before writing when one exists; a file\n"
    "                   that appears meanwhile is not replaced either\n"
    "    --progress FILE|-  (export, import, sheet) machine-readable progress lines\n"
    "                   for logs, whatever stderr is, at most twice a second:\n"
    "                   \"tgaseq-progress command=export frame=12 total=120\n"
    "                   fps=41.50 elapsed=0.29 left=2.60 state=running\"; the last\n"
    "                   one says state=end code=0, state=interrupted code=130 or\n"
    "                   state=failed code=1, with frame= the frames kept; - is\n"
    "                   standard output. FILE is opened once the command line is\n"
    "                   checked and the lines are appended; it may not be one of\n"
    "                   the command's files; a FIFO without a reader is a\n"
    "                   failure, not a wait\n"
    "    Missing folders above any output are made (and removed again when the\n"
    "    run keeps nothing in them). An image export that fails midway keeps the\n"
    "    first frame files without a hole and says which.\n"
    "    While export, import and sheet work, a progress line (frames done of\n"
    "    total, frames per second, time left) shows on stderr when stderr is a\n"
    "    terminal. Ctrl-C (SIGINT, SIGTERM, SIGHUP) during export or import stops\n"
    "    after the frame in hand: a video is closed with its index and plays; an\n"
    "    image or TGA series holds whole frame files only. Ctrl-C during sheet\n"
    "    writes no sheet. A second signal ends the run at once, removing its\n"
    "    temporary files.\n"
    "    Files are written under a temporary name in the same folder and renamed\n"
    "    into place when whole, so a failed or refused run (a full disk, a codec\n"
    "    the container cannot hold) leaves no empty or half file. A name held by a\n"
    "    folder, device, FIFO or socket is refused; a symbolic link is followed and\n"
    "    the file it names replaced, keeping its mode, owner and group; a file the\n"
    "    run reads is never written over; a file this user may not write (0444,\n"
    "    or another user's in a sticky folder) is refused before anything is made.\n"
    "    Numbers are whole numbers from their lowest\n"
    "    value to 2147483647 (usage error otherwise).\n"
    "\n"
    "EXIT STATUS\n"
    "    0 success; 1 failure, with a message naming the file and saying what went\n"
    "    wrong, e.g. \"SHOT0013.TGA: not a TGA image or format the handler reads\n"
    "    (AVIERR_BADFORMAT)\", or \"x.avi: cannot write a frame: the disk is full\";\n"
    "    2 a usage error; 130 stopped by Ctrl-C.\n"
    "\n"
    "EXAMPLES\n"
    "    tgaseq info samples/orbit/ORBIT0000.TGA --frames\n"
    "    tgaseq export samples/orbit/ORBIT0000.TGA orbit.avi\n"
    "    tgaseq export shots/SHOT0010.TGA shot.mkv --codec ffv1 --fps 24\n"
    "    tgaseq export shots/SHOT0010.TGA pngs/\n"
    "    tgaseq import clip.mp4 out/SHOT0000.TGA --depth 16\n"
    "    tgaseq import frames/ out/F0000.TGA --depth 8\n"
    "    tgaseq export shots/ dailies.mp4 --scale 1280x720     # review movie\n"
    "    tgaseq export shots/SHOT####.TGA - | ffplay -         # preview\n"
    "    tgaseq info shots/ --frames 1001-1010 --hash md5\n"
    "    tgaseq compare shots/SHOT1001.TGA again/SHOT1001.TGA\n"
    "    tgaseq sheet shots/SHOT0010.TGA sheet.png --columns 8 --width 120\n";

// One command as the parser sees it. Option names are held without their leading dashes, since Run
// strips those before it looks a name up.
struct CommandEntry {
    const char* name;
    const char* help;
    // Options that must have a value, given as --name VALUE or --name=VALUE.
    std::set<std::string> valueOptions;
    // Options that stand alone. One that also appears in rangeFlags needs its entry here as well,
    // or its bare form would be refused.
    std::set<std::string> flagOptions;
    // Returns the exit status. Errors are thrown instead: a UsageError becomes status 2 in main,
    // other standard exceptions status 1.
    int (*run)(const CommandLine&);
    // Flags that take a value too when the next word is a frame range (info --frames 1001-1100).
    std::set<std::string> rangeFlags = {};
};

// Drives command lookup, option parsing and the order of the full help. The same name may differ
// between rows: frames needs a value for export and sheet but is a flag with an optional range for
// info. To add an option, put its name in a row and read it in the command through Flag, Value,
// Values or Number.
const CommandEntry kCommands[] = {
    {"info", kInfoHelp, {"hash"}, {"frames", "json"}, RunInfo, {"frames"}},
    {"export", kExportHelp,
     {"start", "count", "frames", "fps", "codec", "start-number", "pix-fmt", "crf", "bitrate", "preset", "gop", "scale",
      "codec-opt", "format", "on-error", "progress"},
     {"no-clobber"}, RunExport},
    {"import", kImportHelp, {"depth", "start", "count", "start-number", "progress"}, {"no-clobber"}, RunImport},
    {"sheet", kSheetHelp, {"columns", "width", "every", "frames", "progress"}, {"no-clobber"}, RunSheet},
    {"compare", kCompareHelp, {}, {}, RunCompare},
};

// Tells a range from a path after a flag that may stand alone. 1001-1100 and 1001-1100:2 match;
// shots/ and 10- do not. Only the shape is tested, so 9-3 matches too and its order is left for
// the command to judge.
bool IsFrameRange(const std::string& word) {
    static const std::regex range("^[0-9]+-[0-9]+(:[0-9]+)?$");
    return std::regex_match(word, range);
}

// Names must match exactly, in lower case. The pointer leads into the constant table and stays
// valid for the whole run; null means there is no such command, which Run has to test.
const CommandEntry* FindCommand(const std::string& name) {
    for (const CommandEntry& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// With null the help covers every command, otherwise just the one given. It goes to standard
// output because it was asked for, unlike the synopsis after a usage error, which main sends to
// standard error.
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

// Parses the command line in two passes, then sets up logging and runs the command. The first pass
// only finds the command, because the meaning of an option depends on it and options may come
// before it, as in tgaseq --json info PATH. The second pass fills cl. Nothing is opened or run
// until the whole line has been parsed and checked; usage errors are thrown for main to report.
int Run(int argc, char** argv) {
    std::vector<std::string> argsIn(argv + 1, argv + argc);
    CommandLine cl;
    // Set before parsing so that a --module option replaces it.
    cl.modulePath = DefaultModulePath();
    const CommandEntry* pCommand = nullptr;
    bool help = false, version = false;
    // The command is the first word that is neither an option nor an option's value.
    for (std::size_t i = 0; i < argsIn.size(); ++i) {
        const std::string& a = argsIn[i];
        if (a == "--module") {
            // Steps over the path, so that in --module info export ... the word info is not taken
            // for the command.
            ++i;
            continue;
        }
        // No row is known yet, so the parser cannot tell whether this option takes a value. Before
        // the command a value therefore has to be joined on: --fps=24 export works, but in --fps
        // 24 export the word 24 is looked up as the command and refused.
        if (a.rfind("--", 0) == 0 && pCommand == nullptr) continue;
        if (a[0] != '-' && pCommand == nullptr) {
            pCommand = FindCommand(a);
            if (pCommand == nullptr) {
                // A misspelt command together with a request for help gets the full help rather
                // than an error. All words are searched, as the request may come later on the
                // line.
                for (const std::string& b : argsIn)
                    if (b == "--help" || b == "-h") help = true;
                if (!help) throw UsageError("unknown command " + a);
            }
            // The rest of the line belongs to the command found, so later words are never looked
            // up as commands.
            break;
        }
    }
    // Only the first word equal to the command's name is consumed as the command. In tgaseq info
    // info the second one becomes the PATH argument.
    bool commandSeen = false;
    for (std::size_t i = 0; i < argsIn.size(); ++i) {
        const std::string& a = argsIn[i];
        // Parsing goes on after a help or version request, so that a command's name is still taken
        // out and later mistakes can still be reported.
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--quiet" || a == "-q") {
            cl.quiet = true;
        } else if (a == "--verbose") {
            cl.verbose = true;
        } else if (a == "-y" || a == "--yes") {
            // Kept in a field of its own and not in flags, so Flag("yes") would not find it.
            cl.overwrite = true;
        } else if (a == "--module") {
            // The first pass skips the word after --module without looking at it, so a missing or
            // empty path is caught here.
            if (++i >= argsIn.size() || argsIn[i].empty()) throw UsageError("--module needs a path");
            cl.modulePath = argsIn[i];
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            std::string name = a.substr(2), value;
            bool inlineValue = false;
            // Only the first = separates name and value, so --codec-opt=tune=film gives the name
            // codec-opt and the value tune=film.
            if (std::size_t eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                inlineValue = true;
            }
            // Tested before the flag branches, so a name listed in valueOptions can never be used
            // without a value.
            if (pCommand != nullptr && pCommand->valueOptions.count(name)) {
                if (!inlineValue) {
                    if (++i >= argsIn.size()) throw UsageError("--" + name + " needs a value");
                    // The next word is taken whatever it looks like, even with a leading dash.
                    // That is what lets --progress - and --scale -1x720 through.
                    value = argsIn[i];
                }
                // When an option is repeated, values keeps the last one, which Value and Number
                // read, and repeated keeps all of them in the order given, which Values returns
                // for options such as --codec-opt.
                cl.values[name] = value;
                cl.repeated[name].push_back(value);
            } else if (pCommand != nullptr && pCommand->rangeFlags.count(name) &&
                       (inlineValue || (i + 1 < argsIn.size() && IsFrameRange(argsIn[i + 1])))) {
                // Recorded both as a value and as a flag, so the command can ask Flag whether
                // frames were wanted and Value which ones. The next word is consumed only when it
                // looks like a range: info --frames shots/ leaves shots/ as the PATH. A value
                // joined with = is stored without that test.
                cl.values[name] = inlineValue ? value : argsIn[++i];
                cl.flags.push_back(name);
            } else if (pCommand != nullptr && pCommand->flagOptions.count(name) && !inlineValue) {
                // A flag with a joined value, such as --json=1, does not get here and is reported
                // as unknown.
                cl.flags.push_back(name);
            } else if (!help) {
                // Once --help has been seen earlier on the line, unknown options are passed over,
                // so the help still appears.
                throw UsageError("unknown option " + a + (pCommand ? std::string(" for ") + pCommand->name : std::string()));
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone - is let past by the length test and becomes an argument, as it names
            // standard input or output.
            if (!help) throw UsageError("unknown option " + a);
        } else if (!commandSeen && pCommand != nullptr && a == pCommand->name) {
            commandSeen = true;
        } else {
            cl.args.push_back(a);
        }
    }
    // Comes before the checks below, so help and version work without a command and with
    // contradicting options. When both are asked for, help wins.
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
    if (cl.overwrite && cl.Flag("no-clobber")) throw UsageError("-y and --no-clobber contradict each other");
    // Checked for all commands at once, before any of them could treat an empty word as a file
    // name.
    for (const std::string& a : cl.args)
        if (a.empty()) throw UsageError("an empty argument names no file");
    // Must be set before the command runs: Note starts its messages with it, and the progress
    // lines and the library log are given it too.
    cl.command = pCommand->name;
    // Comes before the command runs so that the setting is already in force when the first output
    // is opened.
    if (cl.Flag("no-clobber")) KeepExistingFiles();
    // Verbose is tested first, which is unambiguous only because both options together were
    // refused above.
    RouteLibavLog(cl.command, cl.verbose ? Verbosity::kVerbose : cl.quiet ? Verbosity::kQuiet : Verbosity::kNormal);
    // Only commands whose row lists progress can have this value. Both conflicts are looked for
    // before the log is opened, so a refused name is neither created nor appended to.
    if (std::optional<std::string> to = cl.Value("progress")) {
        // Applies to export alone, where - as the second argument is standard output. For import a
        // - is the input, which can be combined with --progress -.
        if (*to == "-" && cl.command == "export" && cl.args.size() == 2 && cl.args[1] == "-")
            throw UsageError("--progress - and OUT - would both be standard output; give --progress a file");
        // Each argument is compared, inputs as well as the output, since appending log lines to
        // either would damage it. SameFile is skipped when the log itself goes to standard output.
        for (const std::string& arg : cl.args)
            if (*to != "-" && SameFile(*to, arg))
                throw UsageError("--progress " + *to + " is " + arg + " of the command line; give the log a name of its own");
        if (*to == "-") LogProgressTo(stdout);
        else LogProgressToFile(*to);
    }
    int code = 1;
    // Closes the progress log with a final state on failure too, then rethrows the exception
    // unchanged for main to print. UsageError needs its own handler ahead of the general one so
    // that the log carries 2, the status main will return; everything else is logged as 1.
    try {
        code = pCommand->run(cl);
    } catch (const UsageError&) {
        LogProgressEnd(cl.command, 2);
        throw;
    } catch (...) {
        LogProgressEnd(cl.command, 1);
        throw;
    }
    // A command that returns normally may still report a status other than 0, such as the
    // interrupted status of sheet, and that is what the log gets.
    LogProgressEnd(cl.command, code);
    CloseProgressLog();
    return code;
}

}  // namespace

// Sees only options stored as flags. An option that takes a value is found through Value instead,
// except a flag given with a range, which both report.
bool CommandLine::Flag(const std::string& name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

// All values of a repeated option in command-line order; empty when it was not given.
std::vector<std::string> CommandLine::Values(const std::string& name) const {
    auto it = repeated.find(name);
    return it == repeated.end() ? std::vector<std::string>() : it->second;
}

// The last value given. std::nullopt means the option is absent, while --name= yields an empty
// string, so callers can tell the two apart.
std::optional<std::string> CommandLine::Value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// The fallback is returned without a range check, so a caller can use a value outside the range to
// mean "not given": sheet passes 0 for every with a lowest value of 1, then works out its own
// step.
long CommandLine::Number(const std::string& name, long fallback, long lowest, long highest) const {
    std::optional<std::string> v = Value(name);
    if (!v) return fallback;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(v->c_str(), &end, 10);
    // Covers what strtol lets through: it skips leading blanks, stops quietly at the x of 12x, and
    // leaves end on the terminator for an empty string. A number too large for long shows up in
    // errno, which is why that is cleared first.
    bool number = !v->empty() && !std::isspace(static_cast<unsigned char>(v->front())) && *end == '\0';
    if (!number || errno != 0 || n < lowest || n > highest)
        throw UsageError("--" + name + " needs a whole number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + ", not " + *v);
    return n;
}

// Does nothing without --no-clobber. It uses lstat rather than stat, so a symbolic link whose
// target is gone still counts as existing.
void RefuseClobber(const CommandLine& cl, const std::string& path) {
    struct stat st {};
    if (cl.Flag("no-clobber") && ::lstat(path.c_str(), &st) == 0)
        throw Failure(ExistsText(path));
}

// Goes to standard error, so a note cannot mix with a video stream or JSON on standard output.
// --quiet silences it; anything that must be seen regardless has to be thrown or written directly.
void Note(const CommandLine& cl, const std::string& text) {
    if (!cl.quiet) std::cerr << "tgaseq " << cl.command << ": " << text << "\n";
}

}  // namespace tgaseq

// The one place where exceptions become exit statuses. The particular handlers stand before the
// one for std::exception, because the first match wins and a later one would never be reached. A
// usage error also gets the synopsis and status 2; running out of memory and other failures give
// 1.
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
