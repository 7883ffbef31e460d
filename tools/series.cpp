// series.cpp: reading and writing a TGA series through IAVIFile and IAVIStream.
#include "series.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tgaseq {

namespace {

struct NameParts {
    std::size_t digits;  // start of the digit field
    std::size_t end;     // end of the digit field, where the extension starts
};

// '/', '\\', ':' and '!' end the search for the extension, as in the handler.
NameParts SplitName(const std::string& path) {
    std::size_t base = path.find_last_of("/\\:!");
    base = base == std::string::npos ? 0 : base + 1;
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < base) dot = path.size();
    std::size_t digits = dot;
    while (digits > base && std::isdigit(static_cast<unsigned char>(path[digits - 1]))) --digits;
    return {digits, dot};
}

std::string Describe(const std::string& name, HRESULT hr) { return name + ": " + DescribeResult(hr); }

// The field's number plus k, zero-padded to the field's width.
std::string NumberText(const std::string& path, const NameParts& p, long k) {
    unsigned long number = std::stoul(path.substr(p.digits, p.end - p.digits)) + static_cast<unsigned long>(k);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lu", int(p.end - p.digits), number);
    return buf;
}

}  // namespace

DibFrame DibFrame::Make(int width, int height, int depth) {
    DibFrame f;
    int entries = depth <= 8 ? 1 << depth : 0;
    f.format.assign(sizeof(BITMAPINFOHEADER) + std::size_t(entries) * sizeof(RGBQUAD), 0);
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof bih;
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = WORD(depth);
    bih.biCompression = BI_RGB;
    bih.biSizeImage = DWORD(DibStride(width, depth) * std::size_t(height));
    bih.biClrUsed = DWORD(entries);
    std::memcpy(f.format.data(), &bih, sizeof bih);
    f.rows.assign(bih.biSizeImage, 0);
    return f;
}

std::string FrameFileName(const std::string& path, long k) {
    NameParts p = SplitName(path);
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
    return NumberText(path, p, k).size() <= p.end - p.digits;
}

SeriesReader::SeriesReader(const Module& module, const std::string& path) : path_(path), file_(module.NewFile()) {
    HRESULT hr = file_->Open(path.c_str(), OF_READ | OF_SHARE_DENY_NONE);
    if (hr == AVIERR_FILEREAD) {
        // Open says only that it found no series; tell the two cases apart.
        struct stat st {};
        bool exists = ::stat(path.c_str(), &st) == 0;
        throw Failure(path + (exists ? ": the first frame cannot be loaded, " : ": no such file, so no series; ") +
                      DescribeResult(hr));
    }
    if (hr != S_OK) throw Failure(Describe(path, hr));
    file_->Info(&file_info_, sizeof file_info_);
    hr = file_->GetStream(stream_.put(), streamtypeVIDEO, 0);
    if (hr != S_OK) throw Failure(Describe(path, hr));
    stream_->Info(&stream_info_, sizeof stream_info_);
}

std::vector<BYTE> SeriesReader::ReadFormat(long k) const {
    const std::string name = FrameFileName(path_, k);
    LONG cb = 0;
    HRESULT hr = stream_->ReadFormat(LONG(k), nullptr, &cb);
    if (hr != S_OK) throw Failure(Describe(name, hr));
    if (cb < LONG(sizeof(BITMAPINFOHEADER))) throw Failure(name + ": the handler reported a format of " + std::to_string(cb) + " bytes");
    std::vector<BYTE> format(static_cast<std::size_t>(cb));
    hr = stream_->ReadFormat(LONG(k), format.data(), &cb);
    if (hr != S_OK) throw Failure(Describe(name, hr));
    return format;
}

DibFrame SeriesReader::ReadFrame(long k) const {
    const std::string name = FrameFileName(path_, k);
    DibFrame f;
    f.format = ReadFormat(k);
    const BITMAPINFOHEADER& bih = f.Header();
    if (bih.biCompression != BI_RGB || (bih.biBitCount != 8 && bih.biBitCount != 16 && bih.biBitCount != 24) ||
        bih.biWidth <= 0 || bih.biHeight <= 0)
        throw Failure(name + ": the handler delivered a format this tool does not show (" +
                      std::to_string(bih.biBitCount) + " bits, " + std::to_string(bih.biWidth) + " x " +
                      std::to_string(bih.biHeight) + ")");
    if (bih.biBitCount == 8 && f.PaletteEntries() < 256) f.format.resize(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    LONG cbRows = 0;
    LONG samples = 0;
    HRESULT hr = stream_->Read(LONG(k), 1, nullptr, 0, &cbRows, &samples);
    if (hr != S_OK) throw Failure(Describe(name, hr));
    std::size_t need = f.Stride() * std::size_t(f.Height());
    if (cbRows <= 0 || std::size_t(cbRows) < need)
        throw Failure(name + ": the handler delivered " + std::to_string(cbRows) + " bytes for a frame of " +
                      std::to_string(need));
    f.rows.resize(std::size_t(cbRows));
    hr = stream_->Read(LONG(k), 1, f.rows.data(), cbRows, nullptr, nullptr);
    if (hr != S_OK) throw Failure(Describe(name, hr));
    f.rows.resize(need);
    return f;
}

SeriesWriter::SeriesWriter(const Module& module, const std::string& path) : path_(path), file_(module.NewFile()) {
    HRESULT hr = file_->Open(path.c_str(), OF_CREATE | OF_WRITE);
    if (hr != S_OK) throw Failure(Describe(path, hr));
    AVISTREAMINFO si{};
    si.fccType = streamtypeVIDEO;
    si.dwScale = 1;
    si.dwRate = 15;
    hr = file_->CreateStream(stream_.put(), &si);
    if (hr != S_OK) throw Failure(Describe(path, hr));
}

void SeriesWriter::Append(const DibFrame& frame) {
    const std::string name = NextFileName();
    if (frame.format != format_set_) {
        HRESULT hr = stream_->SetFormat(LONG(written_), const_cast<BYTE*>(frame.format.data()), LONG(frame.format.size()));
        if (hr != S_OK) throw Failure(Describe(name, hr));
        format_set_ = frame.format;
    }
    HRESULT hr = stream_->Write(LONG(written_), 1, const_cast<BYTE*>(frame.rows.data()), LONG(frame.rows.size()),
                                AVIIF_KEYFRAME, nullptr, nullptr);
    if (hr == AVIERR_FILEWRITE && !FitsDigitField(path_, written_))
        throw Failure(name + ": the frame number does not fit the " + std::to_string(DigitFieldWidth(path_)) +
                      "-digit field of " + path_ + ", " + DescribeResult(hr));
    if (hr != S_OK) throw Failure(Describe(name, hr));
    ++written_;
}

}  // namespace tgaseq
