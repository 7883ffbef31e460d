/* avifile_host.c: a Windows test host that drives tgaseq.dll only through the
 * AVIFile library's public functions, as any AVIFile client does. It runs the
 * commands of a script file and reports on stdout, one line per result.
 *
 *   tgaseq_avifile_host SCRIPT
 * SCRIPT is UTF-8 text, one command a line, fields separated by tabs:
 *   open     PATH                 AVIFileOpen for reading: "open hr=..."
 *   dump     PATH OUTDIR          every frame's format block and pixels, as
 *                                 tgaseq_dump writes them (OUTDIR/frameN.fmt,
 *                                 OUTDIR/frameN.bits), the records, key frames
 *   getframe PATH OUTDIR          AVIStreamGetFrame of every frame: OUTDIR/frameN.dib
 *   write    PATH FMT BITS...     a new series: AVIFileOpen(OF_CREATE|OF_WRITE),
 *                                 AVIFileCreateStream, AVIStreamSetFormat from the
 *                                 file FMT, one AVIStreamWrite per BITS file
 *   refuse   PATH MODE FMT BITS START SAMPLES FLAGS
 *                                 one write as given (MODE: the OF_ flags, FMT "-"
 *                                 for no SetFormat): every call's code
 *   sequence PATH MODE FMT OP...  writes as given, OP "start,samples,flags,again,BITS"
 *                                 (again 1: AVIStreamSetFormat anew first; FMT "-" is
 *                                 an empty format), as tests/wine/so_sequence.cpp does
 *   save     SOURCE DEST          AVISaveV of SOURCE's video stream as DEST,
 *                                 uncompressed, by DEST's own handler
 * Paths are Windows paths. The exit status is 0 when the script ran (whatever
 * codes the calls gave) and 1 when it could not be read. */
#include <windows.h>
#include <vfw.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* SplitFields stores at most this many fields and drops what follows, so with the command, path
   and format in front a "write" line carries up to 61 BITS files (fields 3 to 63) and a "sequence"
   line up to 60 operations. */
#define MAX_FIELDS 64
/* fgets keeps one byte for the terminator, so a line may hold 65535 bytes with its newline; the
   rest of a longer one would be read as the next command. */
#define LINE_MAX_BYTES 65536

/* HRESULT is signed; as unsigned it suits %08X, so E_FAIL prints as 80004005. */
static unsigned Hex(HRESULT hr) { return (unsigned)hr; }

/* A UTF-8 field as a new UTF-16 string (free it), or NULL. */
static WCHAR* Widen(const char* s) {
    /* The length of -1 makes the count include the terminator, so the second call ends the string
       itself; a count of 0 means failure and leads to NULL. */
    int cch = MultiByteToWideChar(CP_UTF8, 0, s, -1, NULL, 0);
    WCHAR* w = cch > 0 ? (WCHAR*)malloc(sizeof(WCHAR) * (size_t)cch) : NULL;
    if (w != NULL) MultiByteToWideChar(CP_UTF8, 0, s, -1, w, cch);
    return w;
}

/* Writes a UTF-16 text (at most cch units) as hexadecimal UTF-8 bytes, so that
 * the report compares byte for byte whatever the text holds. */
static void PrintTextHex(const WCHAR* text, int cch) {
    /* Both callers pass arrays of 64 units, and a unit needs at most 3 bytes of UTF-8, so 192
       bytes is the most this holds. */
    char utf8[512];
    int n = 0, len = 0;
    while (len < cch && text[len] != 0) ++len;
    /* The length is passed explicitly because the array may be full with no terminator; the call
       then adds none either, and n counts text bytes alone. */
    if (len > 0) n = WideCharToMultiByte(CP_UTF8, 0, text, len, utf8, (int)sizeof utf8, NULL, NULL);
    /* Without the cast a byte above 0x7F could be sign-extended, and C3 would print as ffffffc3. */
    for (int i = 0; i < n; ++i) printf("%02x", (unsigned char)utf8[i]);
    /* A dash stands for an empty text, so the field after the equals sign is never blank. */
    if (n == 0) printf("-");
}

/* Returns 1 only when every byte was accepted and the close succeeded too. */
static int WriteFileBytes(const char* path, const void* data, size_t size) {
    WCHAR* w = Widen(path);
    FILE* f = w != NULL ? _wfopen(w, L"wb") : NULL;
    int ok;
    free(w);
    if (f == NULL) return 0;
    /* An empty block skips fwrite, so data may be NULL then, and the result is an empty file. */
    ok = size == 0 || fwrite(data, 1, size, f) == size;
    /* fclose comes first in the test so the file is closed even after a short write; buffered
       bytes may fail only here. */
    return fclose(f) == 0 && ok;
}

/* The caller frees the result. When the file cannot be opened *pcb is left alone, which is why
   callers start their count at 0. */
static unsigned char* ReadFileBytes(const char* path, LONG* pcb) {
    WCHAR* w = Widen(path);
    FILE* f = w != NULL ? _wfopen(w, L"rb") : NULL;
    unsigned char* data = NULL;
    long size;
    free(w);
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        /* The extra byte keeps the request above zero, so an empty file gives a real pointer with
           size 0, distinct from the NULL of a file that cannot be opened. */
        data = (unsigned char*)malloc((size_t)size + 1);
        if (data != NULL && fread(data, 1, (size_t)size, f) != (size_t)size) {
            free(data);
            data = NULL;
        }
        *pcb = (LONG)size;
    }
    fclose(f);
    return data;
}

/* The index is not padded: frame 3 with "fmt" becomes DIR\frame3.fmt. */
static void FramePath(char* out, size_t cb, const char* dir, LONG index, const char* ext) {
    snprintf(out, cb, "%s\\frame%ld.%s", dir, (long)index, ext);
}

/* The NULL class identifier leaves the choice of handler to the library, which looks it up in the
   registry. A path that cannot be widened is reported as E_OUTOFMEMORY without any call to the
   library. */
static HRESULT OpenSeries(const char* path, UINT mode, PAVIFILE* ppf) {
    WCHAR* w = Widen(path);
    HRESULT hr = w != NULL ? AVIFileOpenW(ppf, w, mode, NULL) : E_OUTOFMEMORY;
    free(w);
    return hr;
}

static void PrintRecords(PAVIFILE pf, PAVISTREAM ps) {
    AVIFILEINFOW fi;
    AVISTREAMINFOW si;
    HRESULT hr;
    /* Both records start as zeros, so a call that fails still prints defined values after its
       code. */
    memset(&fi, 0, sizeof fi);
    memset(&si, 0, sizeof si);
    hr = AVIFileInfoW(pf, &fi, sizeof fi);
    printf("fileinfo hr=0x%08X maxbytes=%lu flags=0x%lx caps=0x%lx streams=%lu buffer=%lu width=%lu height=%lu "
           "scale=%lu rate=%lu length=%lu edits=%lu type=",
           Hex(hr), fi.dwMaxBytesPerSec, fi.dwFlags, fi.dwCaps, fi.dwStreams, fi.dwSuggestedBufferSize, fi.dwWidth,
           fi.dwHeight, fi.dwScale, fi.dwRate, fi.dwLength, fi.dwEditCount);
    PrintTextHex(fi.szFileType, 64);
    printf("\n");
    hr = AVIStreamInfoW(ps, &si, sizeof si);
    printf("streaminfo hr=0x%08X type=0x%08lx handler=0x%08lx flags=0x%lx caps=0x%lx priority=%u language=%u "
           "scale=%lu rate=%lu start=%lu length=%lu initial=%lu buffer=%lu quality=%lu samplesize=%lu "
           "rect=%ld,%ld,%ld,%ld edits=%lu formatchanges=%lu name=",
           Hex(hr), si.fccType, si.fccHandler, si.dwFlags, si.dwCaps, si.wPriority, si.wLanguage, si.dwScale,
           si.dwRate, si.dwStart, si.dwLength, si.dwInitialFrames, si.dwSuggestedBufferSize, si.dwQuality,
           si.dwSampleSize, si.rcFrame.left, si.rcFrame.top, si.rcFrame.right, si.rcFrame.bottom, si.dwEditCount,
           si.dwFormatChangeCount);
    PrintTextHex(si.szName, 64);
    printf("\n");
}

/* One frame as tgaseq_dump reads it: size queries first, then the real calls. */
static void DumpFrame(PAVISTREAM ps, LONG index, const char* outdir) {
    LONG cbFormat = 0, bytes = -1, samples = -1, cb;
    unsigned char* format = NULL;
    unsigned char* bits = NULL;
    char path[1024];
    /* With a NULL buffer the call only reports the size of the format block in cbFormat. */
    HRESULT fmtHr = AVIStreamReadFormat(ps, index, NULL, &cbFormat), readHr;
    if (fmtHr == S_OK && cbFormat > 0) {
        format = (unsigned char*)calloc(1, (size_t)cbFormat);
        /* The call may change the size it is given, so it gets a copy; cbFormat keeps the queried
           size for the report and the file. */
        cb = cbFormat;
        fmtHr = AVIStreamReadFormat(ps, index, format, &cb);
    }
    /* A NULL buffer asks how many bytes the sample needs; bytes begins at -1, so a call that
       leaves it alone is told apart from a sample of 0 bytes. */
    readHr = AVIStreamRead(ps, index, 1, NULL, 0, &bytes, &samples);
    if (readHr == S_OK && bytes >= 0) {
        cb = bytes;
        /* One spare byte keeps the buffer non-NULL for an empty sample, since a NULL buffer would
           turn the real read into another size query. Zeroing makes bytes the handler does not
           fill the same on each run. */
        bits = (unsigned char*)calloc(1, (size_t)cb + 1);
        /* The counts are reset so that the report shows what the real read returned, not what the
           query left behind. */
        bytes = samples = -1;
        readHr = AVIStreamRead(ps, index, 1, bits, cb, &bytes, &samples);
    }
    printf("frame index=%ld fmt_hr=0x%08X cbformat=%ld read_hr=0x%08X bytes=%ld samples=%ld\n", (long)index,
           Hex(fmtHr), (long)cbFormat, Hex(readHr), (long)bytes, (long)samples);
    if (fmtHr == S_OK) {
        FramePath(path, sizeof path, outdir, index, "fmt");
        WriteFileBytes(path, format, (size_t)cbFormat);
    }
    /* Both the code and the count come from the second read if there was one, so the file holds as
       many bytes as that read reported. */
    if (readHr == S_OK && bytes >= 0) {
        FramePath(path, sizeof path, outdir, index, "bits");
        WriteFileBytes(path, bits, (size_t)bytes);
    }
    free(format);
    free(bits);
}

/* The key-frame helpers around one position: every frame is a key frame. */
static void PrintKeys(PAVISTREAM ps, LONG index) {
    /* The vfw.h macros search forward from index + 1 for next and back from index - 1 for prev. In
       the middle of a series, index 3 should therefore give find 3, next 4, prev 2, nearest 3 and
       iskey 1. */
    printf("keys index=%ld find=%ld next=%ld prev=%ld nearest=%ld iskey=%d\n", (long)index,
           (long)AVIStreamFindSample(ps, index, FIND_KEY | FIND_PREV), (long)AVIStreamNextKeyFrame(ps, index),
           (long)AVIStreamPrevKeyFrame(ps, index), (long)AVIStreamNearestKeyFrame(ps, index),
           AVIStreamIsKeyFrame(ps, index) ? 1 : 0);
}

/* Returns the file's code and stores the stream's apart. A failed open is copied into *pStreamHr,
   so S_OK there means both pointers are usable. The caller sets both to NULL beforehand and
   releases them. */
static HRESULT OpenStream(const char* path, PAVIFILE* ppf, PAVISTREAM* pps, HRESULT* pStreamHr) {
    HRESULT hr = OpenSeries(path, OF_READ, ppf);
    *pStreamHr = hr == S_OK ? AVIFileGetStream(*ppf, pps, streamtypeVIDEO, 0) : hr;
    return hr;
}

static void CmdDump(char** f, int n) {
    PAVIFILE pf = NULL;
    PAVISTREAM ps = NULL;
    AVIFILEINFOW fi;
    AVISTREAMINFOW si;
    HRESULT streamHr, hr;
    /* The count includes the command word. On a mismatch nothing is printed after the echoed
       command line. */
    if (n != 3) return;
    hr = OpenStream(f[1], &pf, &ps, &streamHr);
    /* Zeroed records let the "open" line be printed after a failed open too, with every dimension
       0. */
    memset(&fi, 0, sizeof fi);
    memset(&si, 0, sizeof si);
    if (hr == S_OK) AVIFileInfoW(pf, &fi, sizeof fi);
    if (streamHr == S_OK) AVIStreamInfoW(ps, &si, sizeof si);
    printf("open hr=0x%08X stream_hr=0x%08X length=%lu width=%lu height=%lu buffer=%lu rect=%ld,%ld,%ld,%ld\n",
           Hex(hr), Hex(streamHr), si.dwLength, fi.dwWidth, fi.dwHeight, fi.dwSuggestedBufferSize, si.rcFrame.left,
           si.rcFrame.top, si.rcFrame.right, si.rcFrame.bottom);
    if (streamHr == S_OK) {
        LONG i;
        PrintRecords(pf, ps);
        printf("stream start=%ld end=%ld length=%ld\n", AVIStreamStart(ps), AVIStreamEnd(ps), AVIStreamLength(ps));
        /* All frames come before all key-frame lines, so the report keeps the two groups apart. */
        for (i = 0; i < (LONG)si.dwLength; ++i) DumpFrame(ps, i, f[2]);
        for (i = 0; i < (LONG)si.dwLength; ++i) PrintKeys(ps, i);
        AVIStreamRelease(ps);
    }
    if (pf != NULL) AVIFileRelease(pf);
}

/* Each frame's packed DIB (header, palette, pixels) as AVIStreamGetFrame gives it. */
static void CmdGetFrame(char** f, int n) {
    PAVIFILE pf = NULL;
    PAVISTREAM ps = NULL;
    PGETFRAME pg = NULL;
    HRESULT streamHr, hr;
    if (n != 3) return;
    hr = OpenStream(f[1], &pf, &ps, &streamHr);
    /* NULL for the wanted format leaves the choice to the library; the result is NULL when it
       finds no way to decode the stream. */
    if (streamHr == S_OK) pg = AVIStreamGetFrameOpen(ps, NULL);
    printf("getframe hr=0x%08X stream_hr=0x%08X opened=%d\n", Hex(hr), Hex(streamHr), pg != NULL);
    if (pg != NULL) {
        LONG i, length = AVIStreamLength(ps);
        for (i = 0; i < length; ++i) {
            /* The DIB belongs to the get-frame object and lasts only until the next call or the
               close, so it is written out at once and not freed here. */
            const BITMAPINFOHEADER* bih = (const BITMAPINFOHEADER*)AVIStreamGetFrame(pg, i);
            char path[1024];
            size_t cb = 0;
            if (bih != NULL) {
                /* A biClrUsed of 0 means a full palette at 8 bits or fewer, so 8 bits give 256
                   entries, and no palette above that, as at 24 bits. */
                DWORD colours = bih->biClrUsed != 0 ? bih->biClrUsed : bih->biBitCount <= 8 ? 1u << bih->biBitCount : 0;
                /* For an 8-bit frame with a 40-byte header, a full palette and 8 bytes of pixels
                   this is 40 + 256 * 4 + 8 = 1072. */
                cb = bih->biSize + colours * sizeof(RGBQUAD) + bih->biSizeImage;
                FramePath(path, sizeof path, f[2], i, "dib");
                WriteFileBytes(path, bih, cb);
            }
            printf("dib index=%ld ok=%d bytes=%lu\n", (long)i, bih != NULL, (unsigned long)cb);
        }
        /* The get-frame object reads from the stream, so it is closed before the stream is
           released. */
        AVIStreamGetFrameClose(pg);
    }
    if (ps != NULL) AVIStreamRelease(ps);
    if (pf != NULL) AVIFileRelease(pf);
}

/* The stream record a writing host gives: video at the handler's 15 frames a second. */
static void VideoStreamInfo(AVISTREAMINFOW* si) {
    /* Fields not set below stay 0, among them the handler code and the length. */
    memset(si, 0, sizeof *si);
    si->fccType = streamtypeVIDEO;
    /* The rate is dwRate / dwScale, here 15 / 1. */
    si->dwScale = 1;
    si->dwRate = 15;
    wcscpy(si->szName, L"written by the test host");
}

static void CmdWrite(char** f, int n) {
    PAVIFILE pf = NULL;
    PAVISTREAM ps = NULL;
    AVISTREAMINFOW si;
    LONG cbFormat = 0;
    unsigned char* format;
    /* A step that is never reached keeps E_FAIL, so its code prints as 0x80004005 instead of
       looking like a success. */
    HRESULT hr, createHr = E_FAIL, formatHr = E_FAIL;
    int i;
    if (n < 4) return;
    format = ReadFileBytes(f[2], &cbFormat);
    hr = OpenSeries(f[1], OF_CREATE | OF_WRITE, &pf);
    VideoStreamInfo(&si);
    if (hr == S_OK) createHr = AVIFileCreateStreamW(pf, &ps, &si);
    if (createHr == S_OK) formatHr = AVIStreamSetFormat(ps, 0, format, cbFormat);
    printf("write open_hr=0x%08X create_hr=0x%08X format_hr=0x%08X\n", Hex(hr), Hex(createHr), Hex(formatHr));
    /* Field 3 is sample 0, hence i - 3. A refused write does not end the loop, and each later file
       still goes to its own position. */
    for (i = 3; formatHr == S_OK && i < n; ++i) {
        LONG cb = 0, written = -1, bytes = -1;
        unsigned char* bits = ReadFileBytes(f[i], &cb);
        HRESULT writeHr = AVIStreamWrite(ps, i - 3, 1, bits, cb, AVIIF_KEYFRAME, &written, &bytes);
        printf("wrote index=%d hr=0x%08X samples=%ld bytes=%ld\n", i - 3, Hex(writeHr), (long)written, (long)bytes);
        free(bits);
    }
    if (ps != NULL) {
        /* The length is asked while the stream is still open, so it reflects the writes just made. */
        printf("written length=%ld\n", AVIStreamLength(ps));
        AVIStreamRelease(ps);
    }
    if (pf != NULL) AVIFileRelease(pf);
    free(format);
}

static void CmdRefuse(char** f, int n) {
    PAVIFILE pf = NULL;
    PAVISTREAM ps = NULL;
    AVISTREAMINFOW si;
    LONG cbFormat = 0, cb = 0, written = -1, bytes = -1;
    unsigned char *format = NULL, *bits = NULL;
    HRESULT hr, createHr = E_FAIL, formatHr = E_FAIL, writeHr = E_FAIL;
    if (n != 8) return;
    /* A dash leaves the pointer NULL and the size 0; BITS accepts it in the same way as FMT. */
    if (strcmp(f[3], "-") != 0) format = ReadFileBytes(f[3], &cbFormat);
    if (strcmp(f[4], "-") != 0) bits = ReadFileBytes(f[4], &cb);
    /* Base 0 takes decimal or 0x notation: 0x1001 and 4097 both mean OF_CREATE | OF_WRITE. */
    hr = OpenSeries(f[1], (UINT)strtoul(f[2], NULL, 0), &pf);
    VideoStreamInfo(&si);
    if (hr == S_OK) createHr = AVIFileCreateStreamW(pf, &ps, &si);
    if (createHr == S_OK) {
        /* With no format the call is skipped and S_OK is printed in its place. */
        formatHr = format != NULL ? AVIStreamSetFormat(ps, 0, format, cbFormat) : S_OK;
        /* The write is made even after SetFormat fails, so the report shows the write's own code
           for that state. */
        writeHr = AVIStreamWrite(ps, strtol(f[5], NULL, 0), strtol(f[6], NULL, 0), bits, cb,
                                 (DWORD)strtoul(f[7], NULL, 0), &written, &bytes);
    }
    printf("refuse open_hr=0x%08X create_hr=0x%08X format_hr=0x%08X write_hr=0x%08X\n", Hex(hr), Hex(createHr),
           Hex(formatHr), Hex(writeHr));
    if (ps != NULL) AVIStreamRelease(ps);
    if (pf != NULL) AVIFileRelease(pf);
    free(format);
    free(bits);
}

static void CmdSequence(char** f, int n) {
    PAVIFILE pf = NULL;
    PAVISTREAM ps = NULL;
    AVISTREAMINFOW si;
    LONG cbFormat = 0;
    unsigned char* format = NULL;
    /* Steps not reached print 0xFFFFFFFF, the value so_sequence.cpp uses; E_FAIL, as in CmdWrite,
       would make the two reports differ. */
    HRESULT hr, createHr = (HRESULT)-1, formatHr = (HRESULT)-1;
    int i;
    if (n < 4) return;
    if (strcmp(f[3], "-") != 0) format = ReadFileBytes(f[3], &cbFormat);
    hr = OpenSeries(f[1], (UINT)strtoul(f[2], NULL, 0), &pf);
    VideoStreamInfo(&si);
    if (hr == S_OK) createHr = AVIFileCreateStreamW(pf, &ps, &si);
    /* Unlike CmdRefuse, a dash still makes the call, with NULL and size 0, so the handler's answer
       to an empty format is recorded. */
    if (createHr == S_OK) formatHr = AVIStreamSetFormat(ps, 0, cbFormat > 0 ? format : NULL, cbFormat);
    printf("sequence open_hr=0x%08X create_hr=0x%08X format_hr=0x%08X\n", Hex(hr), Hex(createHr), Hex(formatHr));
    /* Only createHr guards the loop: operations go on after a refused format, because their codes
       are part of the comparison. */
    for (i = 4; createHr == S_OK && i < n; ++i) {
        long start = 0, samples = 0, again = 0;
        unsigned long flags = 0;
        int used = 0;
        /* The value -7 shows a count the call never touched, and it must match the one in
           so_sequence.cpp. */
        LONG cb = 0, written = -7, bytes = -7;
        unsigned char* bits;
        HRESULT againHr = S_OK, writeHr;
        /* %n is not counted in the result, so 4 means all the numbers were read. It stores where
           the path begins: in "0,1,16,0,C:\a.bits" that is 9. The path may itself hold commas.
           Flags are read as decimal only, so AVIIF_KEYFRAME is written 16. */
        if (sscanf(f[i], "%ld,%ld,%lu,%ld,%n", &start, &samples, &flags, &again, &used) != 4) break;
        bits = ReadFileBytes(f[i] + used, &cb);
        if (again) againHr = AVIStreamSetFormat(ps, 0, cbFormat > 0 ? format : NULL, cbFormat);
        /* An empty file is passed as NULL with size 0, as the other program does with an empty
           vector. */
        writeHr = AVIStreamWrite(ps, start, samples, cb > 0 ? bits : NULL, cb, (DWORD)flags, &written, &bytes);
        printf("op index=%d format_hr=0x%08X hr=0x%08X samples=%ld bytes=%ld\n", i - 4, Hex(againHr), Hex(writeHr),
               (long)written, (long)bytes);
        free(bits);
    }
    if (ps != NULL) AVIStreamRelease(ps);
    if (pf != NULL) AVIFileRelease(pf);
    free(format);
}

static void CmdOpen(char** f, int n) {
    PAVIFILE pf = NULL;
    HRESULT hr;
    if (n != 2) return;
    hr = OpenSeries(f[1], OF_READ, &pf);
    printf("open hr=0x%08X\n", Hex(hr));
    /* The release is tied to the pointer rather than to the code, since pf stays NULL when nothing
       was opened. */
    if (pf != NULL) AVIFileRelease(pf);
}

/* AVISaveV with no compression: the destination's handler writes the frames. */
static void CmdSave(char** f, int n) {
    PAVIFILE pf = NULL;
    PAVISTREAM ps = NULL;
    AVICOMPRESSOPTIONS opts;
    LPAVICOMPRESSOPTIONS aopts[1];
    HRESULT streamHr, hr, saveHr = E_FAIL;
    WCHAR* dest;
    if (n != 3) return;
    hr = OpenStream(f[1], &pf, &ps, &streamHr);
    memset(&opts, 0, sizeof opts);
    opts.fccType = streamtypeVIDEO;
    /* AVISaveV takes an array of pointers to options, one per stream, so the single stream needs
       an array of one. */
    aopts[0] = &opts;
    dest = Widen(f[2]);
    /* The NULL handler lets the library choose by the destination, and the second NULL means no
       progress callback. The call returns when the save is over, so dest can be freed after it. */
    if (streamHr == S_OK) saveHr = AVISaveVW(dest, NULL, NULL, 1, &ps, aopts);
    printf("save open_hr=0x%08X stream_hr=0x%08X save_hr=0x%08X\n", Hex(hr), Hex(streamHr), Hex(saveHr));
    free(dest);
    if (ps != NULL) AVIStreamRelease(ps);
    if (pf != NULL) AVIFileRelease(pf);
}

/* Splits a line at tabs, in place. */
static int SplitFields(char* line, char** fields) {
    int n = 0;
    char* p = line;
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
    /* A blank line gives 0 fields, which makes the main loop skip it. */
    if (len == 0) return 0;
    /* The fields point into the line and last only until the next line is read. Two tabs in a row
       give an empty field, so later fields keep their numbers. */
    while (n < MAX_FIELDS) {
        char* tab = strchr(p, '\t');
        fields[n++] = p;
        if (tab == NULL) break;
        *tab = '\0';
        p = tab + 1;
    }
    return n;
}

int wmain(int argc, wchar_t** argv) {
    /* Static storage keeps these 64 KB off the stack. */
    static char line[LINE_MAX_BYTES];
    char* fields[MAX_FIELDS];
    FILE* script;
    if (argc != 2) {
        fprintf(stderr, "usage: tgaseq_avifile_host SCRIPT\n");
        return 1;
    }
    /* Binary mode leaves carriage returns in the text; SplitFields strips them along with the
       newline. */
    script = _wfopen(argv[1], L"rb");
    if (script == NULL) {
        fprintf(stderr, "cannot read the script\n");
        return 1;
    }
    /* The library must be initialised before any other AVIFile call; AVIFileExit balances this
       after the last command has released its objects. */
    AVIFileInit();
    while (fgets(line, sizeof line, script) != NULL) {
        int n = SplitFields(line, fields);
        if (n == 0) continue;
        /* The echo marks where each command's results begin, including a command that prints
           nothing more. */
        printf("> %s\n", fields[0]);
        if (strcmp(fields[0], "open") == 0) CmdOpen(fields, n);
        else if (strcmp(fields[0], "dump") == 0) CmdDump(fields, n);
        else if (strcmp(fields[0], "getframe") == 0) CmdGetFrame(fields, n);
        else if (strcmp(fields[0], "write") == 0) CmdWrite(fields, n);
        else if (strcmp(fields[0], "refuse") == 0) CmdRefuse(fields, n);
        else if (strcmp(fields[0], "sequence") == 0) CmdSequence(fields, n);
        else if (strcmp(fields[0], "save") == 0) CmdSave(fields, n);
        else printf("unknown command\n");
        /* Flushing after each command keeps the finished results if a later one brings the process
           down. */
        fflush(stdout);
    }
    fclose(script);
    AVIFileExit();
    /* This last line tells a reader of the report that the loop ended and the library was shut
       down, so a report without it was cut short. */
    printf("done\n");
    return 0;
}
