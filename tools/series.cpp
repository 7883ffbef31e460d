// series.cpp: reading and writing a TGA series through IAVIFile and IAVIStream.
#include "series.h"

#include "checked.h"
#include "output_file.h"
#include "reasons.h"
#include "series_names.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tgaseq {

namespace {

// Works out the file name of each frame and moves frames as DIBs through the module's file and
// stream interfaces. Frames are counted from 0, and frame k is named by adding k to the number in
// the first file's name. SeriesReader opens a file, takes its video stream and then asks for a
// format or a block of rows twice, first for the size and then for the bytes. SeriesWriter creates
// the file and a stream; its Append sends a changed format before the rows that depend on it and
// counts the frame once it is written. Failed opens, reads and writes surface as Failure
// exceptions that name the file.
struct NameParts {
    std::size_t digits;  // start of the digit field
    std::size_t end;     // end of the digit field, where the extension starts
};

// '/', '\\', ':' and '!' end the search for the extension, as in the handler.
NameParts SplitName(const std::string& path) {
    std::size_t base = path.find_last_of("/\\:!");
    base = base == std::string::npos ? 0 : base + 1;
    std::size_t dot = path.find_last_of('.');
    // A dot in a folder name does not start an extension: in "a.b/F001" the dot lies before base,
    // so the field ends at the end of the path and is "001".
    if (dot == std::string::npos || dot < base) dot = path.size();
    std::size_t digits = dot;
    while (digits > base && std::isdigit(static_cast<unsigned char>(path[digits - 1]))) --digits;
    // "SHOT0012.TGA" gives 4 and 8. "SHOT.TGA" gives 4 and 4; equal offsets are how the callers
    // recognise a name without a number.
    return {digits, dot};
}

std::string Describe(const std::string& name, HRESULT hr) { return name + ": " + DescribeResult(hr); }

// A write-side failure with what the folder shows about it (read-only, full disk, ...).
std::string DescribeWrite(const std::string& name, HRESULT hr, std::size_t need = 1) {
    // Just these two codes point at the file system; for others the folder's state would be a
    // misleading explanation.
    std::string why = hr == AVIERR_FILEWRITE || hr == AVIERR_FILEOPEN ? WriteFailureReason(name, need) : "";
    return Describe(name, hr) + (why.empty() ? "" : ": " + why);
}

// The field's number plus k, zero-padded to the field's width.
std::string NumberText(const std::string& path, const NameParts& p, long k) {
    // std::stoul throws on an empty string, so callers must first make sure that the digit field
    // is not empty.
    unsigned long number = std::stoul(path.substr(p.digits, p.end - p.digits)) + static_cast<unsigned long>(k);
    char buf[32];
    // The width is a minimum: 099 plus 1 gives 100, but 999 plus 1 gives 1000, one digit wider
    // than its field. FitsDigitField relies on that growth.
    std::snprintf(buf, sizeof buf, "%0*lu", int(p.end - p.digits), number);
    return buf;
}

}  // namespace

void DibFrame::Reshape(int width, int height, int depth) {
    // The size test must come first, because Width, Height and Depth read the header out of
    // format, which is empty in a new frame.
    if (format.size() >= sizeof(BITMAPINFOHEADER) && Width() == width && Height() == height && Depth() == depth) return;
    *this = Make(width, height, depth);
}

DibFrame DibFrame::Make(int width, int height, int depth) {
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        throw Failure("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " does not fit a TGA frame (1 to 65535 pixels on a side)");
    // The product is not used; the call is here for its check, ahead of the allocation and the
    // narrowing to DWORD below.
    CheckedProduct({DibStride(width, depth), std::size_t(height)},
                   "a frame of " + std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(depth) + " bits");
    DibFrame f;
    // At 8 bits this is 256 entries, so format becomes a 40-byte header plus 1024 palette bytes;
    // at 16 or 24 bits there is no palette.
    int entries = depth <= 8 ? 1 << depth : 0;
    f.format.assign(sizeof(BITMAPINFOHEADER) + std::size_t(entries) * sizeof(RGBQUAD), 0);
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = WORD(depth);
    bih.biCompression = BI_RGB;
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, which DibStride rounds up
    // to 16 bytes, so 3 such rows take 48.
    bih.biSizeImage = DWORD(DibStride(width, depth) * std::size_t(height));
    bih.biClrUsed = DWORD(entries);
    std::memcpy(f.format.data(), &bih, sizeof bih);
    f.rows.assign(bih.biSizeImage, 0);
    return f;
}

std::string FrameFileName(const std::string& path, long k) {
    NameParts p = SplitName(path);
    // Without a digit field every k yields the same name, which is why FitsDigitField accepts
    // frame 0 alone for such a path.
    if (p.digits == p.end) return path;
    return path.substr(0, p.digits) + NumberText(path, p, k) + path.substr(p.end);
}

std::string FrameNumberText(const std::string& path, long k) {
    NameParts p = SplitName(path);
    return p.digits == p.end ? std::string() : NumberText(path, p, k);
}

int DigitFieldWidth(const std::string& path) {
    NameParts p = SplitName(path);
    return int(p.end - p.digits);
}

bool FitsDigitField(const std::string& path, long k) {
    NameParts p = SplitName(path);
    if (p.digits == p.end) return k == 0;
    // For "G8.TGA", k = 1 gives "9" and fits; k = 2 gives "10", two characters for a one-digit
    // field.
    return NumberText(path, p, k).size() <= p.end - p.digits;
}

std::string ReasonOnly(const std::string& message, const std::string& file) {
    // rfind with position 0 tests the start of the message and nothing further in, so a file name
    // quoted later on is left alone.
    return message.rfind(file + ": ", 0) == 0 ? message.substr(file.size() + 2) : message;
}

FrameNameParts SplitFrameName(const std::string& path) {
    NameParts p = SplitName(path);
    FrameNameParts parts;
    parts.head = path.substr(0, p.digits);
    parts.tail = path.substr(p.end);
    parts.width = int(p.end - p.digits);
    if (parts.width > 0) parts.number = std::stoul(path.substr(p.digits, p.end - p.digits));
    return parts;
}

SeriesReader::SeriesReader(const Module& module, const std::string& arg)
    : path_(ResolveSeriesPath(arg)), file_(module.NewFile()) {
    // path_ is declared before file_ and so is resolved first; a pattern or folder has already
    // become a real file name when Open sees it.
    const std::string& path = path_;
    HRESULT hr = file_->Open(path.c_str(), OF_READ | OF_SHARE_DENY_NONE);
    if (hr == AVIERR_FILEREAD) {
        // Open says only that it found no series; tell the two cases apart.
        struct stat st {};
        bool exists = ::stat(path.c_str(), &st) == 0;
        // errno still holds the result of the stat above, so no call that could change it may come
        // between the two.
        if (!exists && errno != ENOENT) throw Failure(path + ": " + ErrnoReason(errno) + ", so no series; " + DescribeResult(hr));
        if (exists && !S_ISREG(st.st_mode))
            throw Failure(path + ": is not a regular file (a FIFO, device or socket), so no series; " + DescribeResult(hr));
        if (!exists && path == "-") throw Failure("-: a series is read from files, not from standard input; name its first frame, folder or pattern");
        throw Failure(path + (exists ? ": the first frame cannot be loaded, " : ": no such file, so no series; ") +
                      DescribeResult(hr));
    }
    if (hr != S_OK) throw Failure(Describe(path, hr));
    file_->Info(&file_info_, sizeof file_info_);
    hr = file_->GetStream(stream_.put(), streamtypeVIDEO, 0);
    if (hr != S_OK) throw Failure(Describe(path, hr));
    stream_->Info(&stream_info_, sizeof stream_info_);
}

namespace {
// ReadFormat of frame k into format, sized as the module says.
void ReadFormatInto(IAVIStream* stream, long k, const std::string& name, std::vector<BYTE>& format) {
    LONG cb = 0;
    // A null buffer asks for the size, which sizes the vector for the second call.
    HRESULT hr = stream->ReadFormat(LONG(k), nullptr, &cb);
    if (hr != S_OK) throw Failure(Describe(name, hr));
    // Header() reinterprets the start of this buffer, so a block shorter than a BITMAPINFOHEADER
    // must be turned away before anyone reads it.
    if (cb < LONG(sizeof(BITMAPINFOHEADER))) throw Failure(name + ": the handler reported a format of " + std::to_string(cb) + " bytes");
    format.resize(static_cast<std::size_t>(cb));
    hr = stream->ReadFormat(LONG(k), format.data(), &cb);
    if (hr != S_OK) throw Failure(Describe(name, hr));
}
}  // namespace

std::vector<BYTE> SeriesReader::ReadFormat(long k) const {
    std::vector<BYTE> format;
    ReadFormatInto(stream_.get(), k, FrameFileName(path_, k), format);
    return format;
}

DibFrame SeriesReader::ReadFrame(long k) const {
    DibFrame f;
    ReadFrameInto(k, f);
    return f;
}

void SeriesReader::ReadFrameInto(long k, DibFrame& f) const {
    const std::string name = FrameFileName(path_, k);
    ReadFormatInto(stream_.get(), k, name, f.format);
    const BITMAPINFOHEADER& bih = f.Header();
    if (bih.biCompression != BI_RGB || (bih.biBitCount != 8 && bih.biBitCount != 16 && bih.biBitCount != 24) ||
        bih.biWidth <= 0 || bih.biHeight <= 0)
        throw Failure(name + ": the handler delivered a format this tool does not show (" +
                      std::to_string(bih.biBitCount) + " bits, " + std::to_string(bih.biWidth) + " x " +
                      std::to_string(bih.biHeight) + ")");
    // A short palette is filled up with zeroed entries so that every possible pixel byte has one.
    // The resize can move the buffer that bih refers to, so bih must not be used from here on.
    if (bih.biBitCount == 8 && f.PaletteEntries() < 256) f.format.resize(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    LONG cbRows = 0;
    LONG samples = 0;
    HRESULT hr = stream_->Read(LONG(k), 1, nullptr, 0, &cbRows, &samples);
    if (hr != S_OK) throw Failure(Describe(name, hr));
    std::size_t need = CheckedProduct({f.Stride(), std::size_t(f.Height())}, name + ": a frame of " +
                                      std::to_string(f.Width()) + " x " + std::to_string(f.Height()));
    // More bytes than needed are accepted, fewer are not, since TopRow computes its addresses from
    // Stride and Height without a check.
    if (cbRows <= 0 || std::size_t(cbRows) < need)
        throw Failure(name + ": the handler delivered " + std::to_string(cbRows) + " bytes for a frame of " +
                      std::to_string(need));
    f.rows.resize(std::size_t(cbRows));
    hr = stream_->Read(LONG(k), 1, f.rows.data(), cbRows, nullptr, nullptr);
    if (hr != S_OK) throw Failure(Describe(name, hr));
    // The buffer had to hold all that the module reported; cutting it to need leaves exactly
    // Stride times Height bytes.
    f.rows.resize(need);
}

SeriesWriter::SeriesWriter(const Module& module, const std::string& path) : path_(path), file_(module.NewFile()) {
    RefuseNonRegular(path);
    HRESULT hr = file_->Open(path.c_str(), OF_CREATE | OF_WRITE);
    if (hr != S_OK) throw Failure(DescribeWrite(path, hr));
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    // Rate over scale is the frame rate, here 15 frames per second.
    si.dwScale = 1;
    si.dwRate = 15;
    hr = file_->CreateStream(stream_.put(), &si);
    if (hr != S_OK) throw Failure(Describe(path, hr));
}

void SeriesWriter::Append(const DibFrame& frame) {
    const std::string name = NextFileName();
    RefuseNonRegular(name);
    // The comparison covers header and palette, so a new palette alone also triggers SetFormat.
    // format_set_ starts empty, which makes the first frame set its format, and it is updated
    // after success so that a failed attempt is not taken as done.
    if (frame.format != format_set_) {
        HRESULT hr = stream_->SetFormat(LONG(written_), const_cast<BYTE*>(frame.format.data()), LONG(frame.format.size()));
        if (hr != S_OK) throw Failure(DescribeWrite(name, hr));
        format_set_ = frame.format;
    }
    HRESULT hr = stream_->Write(LONG(written_), 1, const_cast<BYTE*>(frame.rows.data()), LONG(frame.rows.size()),
                                AVIIF_KEYFRAME, nullptr, nullptr);
    if (hr == AVIERR_FILEWRITE && !FitsDigitField(path_, written_))
        throw Failure(name + ": the frame number does not fit the " + std::to_string(DigitFieldWidth(path_)) +
                      "-digit field of " + path_ + ", " + DescribeResult(hr));
    if (hr != S_OK) throw Failure(DescribeWrite(name, hr, frame.rows.size() + frame.format.size()));
    // Counted after a successful write, so NextFileName still gives the same file after a failure.
    ++written_;
}

}  // namespace tgaseq
