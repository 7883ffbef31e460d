// series.h: a TGA series seen through the handler module's tables: frames read
// as DIBs (format block and bottom-up rows) and a series written frame by frame.
#pragma once

#include <string>
#include <vector>

#include "libav_bytes.h"
#include "module_client.h"

namespace tgaseq {

// One frame as the module delivers or takes it: a BITMAPINFOHEADER with its
// palette, and pixel rows bottom-up, each padded to four bytes.
struct DibFrame {
    std::vector<BYTE> format;
    LibavBytes rows;  // libav's padding after them: libswscale reads past the last row

    const BITMAPINFOHEADER& Header() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(format.data()); }
    int Width() const { return Header().biWidth; }
    int Height() const { return Header().biHeight; }
    int Depth() const { return Header().biBitCount; }
    std::size_t Stride() const { return DibStride(Width(), Depth()); }
    // Palette entries after the header (256 for 8 bits, none otherwise).
    const RGBQUAD* Palette() const { return reinterpret_cast<const RGBQUAD*>(format.data() + sizeof(BITMAPINFOHEADER)); }
    int PaletteEntries() const { return int((format.size() - sizeof(BITMAPINFOHEADER)) / sizeof(RGBQUAD)); }
    // Row y counted from the top of the picture.
    const BYTE* TopRow(int y) const { return rows.data() + std::size_t(Height() - 1 - y) * Stride(); }
    BYTE* TopRow(int y) { return rows.data() + std::size_t(Height() - 1 - y) * Stride(); }
    bool SameLayout(const DibFrame& other) const {
        return Width() == other.Width() && Height() == other.Height() && Depth() == other.Depth();
    }

    static std::size_t DibStride(int width, int depth) { return (std::size_t(width) * std::size_t(depth) + 31) / 32 * 4; }
    // A blank frame of the given layout; an 8-bit one gets a zeroed 256-entry palette.
    static DibFrame Make(int width, int height, int depth);
    // Gives this frame the layout, keeping its buffers (and contents) when it has it already.
    void Reshape(int width, int height, int depth);
};

// The file name of frame k of the series that path names, formed as the
// handler forms it: the digits just before the extension are the frame
// number, kept at their width.
std::string FrameFileName(const std::string& path, long k);

// A Failure's message about file without the leading "file: " its messages start with.
std::string ReasonOnly(const std::string& message, const std::string& file);

// The number of frame k as its file name spells it (the digit field);
// empty when path has no digit field.
std::string FrameNumberText(const std::string& path, long k);
// Number of digits in the frame-number field of path (0 when it has none).
int DigitFieldWidth(const std::string& path);
// Whether the number of frame k still fits the digit field of path.
bool FitsDigitField(const std::string& path, long k);

// A frame name cut at its digit field: head, digits, tail. width is 0 when
// the name has no digit field; number is the field's value.
struct FrameNameParts {
    std::string head, tail;
    int width = 0;
    unsigned long number = 0;
};
FrameNameParts SplitFrameName(const std::string& path);

// A series opened for reading. arg names it in any of the forms
// ResolveSeriesPath takes; Path() is then its first frame's file.
class SeriesReader {
public:
    SeriesReader(const Module& module, const std::string& arg);

    const AVIFILEINFO& FileInfo() const { return file_info_; }
    const AVISTREAMINFO& StreamInfo() const { return stream_info_; }
    long Length() const { return long(stream_info_.dwLength); }
    const std::string& Path() const { return path_; }

    // The format block of frame k (ReadFormat), and the whole frame (ReadFormat and Read).
    std::vector<BYTE> ReadFormat(long k) const;
    DibFrame ReadFrame(long k) const;
    // The same into frame, whose buffers are reused (no allocation once they are large enough).
    void ReadFrameInto(long k, DibFrame& frame) const;

private:
    std::string path_;
    Ref<IAVIFile> file_;
    Ref<IAVIStream> stream_;
    AVIFILEINFO file_info_{};
    AVISTREAMINFO stream_info_{};
};

// A series being written: Open with OF_CREATE | OF_WRITE, CreateStream, then
// SetFormat whenever the frame layout or palette changes and Write per frame.
class SeriesWriter {
public:
    SeriesWriter(const Module& module, const std::string& path);
    void Append(const DibFrame& frame);
    long Written() const { return written_; }
    std::string NextFileName() const { return FrameFileName(path_, written_); }

private:
    std::string path_;
    Ref<IAVIFile> file_;
    Ref<IAVIStream> stream_;
    std::vector<BYTE> format_set_;
    long written_ = 0;
};

}  // namespace tgaseq
