// compare.cpp: tgaseq compare: two series read through the module, frame by
// frame, with every difference in size, depth or colours named.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "commands.h"
#include "picture.h"
#include "series.h"

namespace tgaseq {

namespace {

// What differs between two frames, in words; empty when nothing does.
std::string FrameDifference(const DibFrame& a, const DibFrame& b) {
    std::string said;
    auto add = [&](const std::string& s) { said += (said.empty() ? "" : "; ") + s; };
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        add("size " + std::to_string(a.Width()) + " x " + std::to_string(a.Height()) + " against " +
            std::to_string(b.Width()) + " x " + std::to_string(b.Height()));
        return said;
    }
    if (a.Depth() != b.Depth()) add("depth " + std::to_string(a.Depth()) + " against " + std::to_string(b.Depth()) + " bit");
    // Colours as the frames show them, so a palette in another order is no difference.
    Picture pa = ToPicture(a), pb = ToPicture(b);
    long differing = 0, firstAt = -1;
    int largest = 0;
    for (int y = 0; y < pa.height; ++y) {
        const uint8_t *p = pa.Row(y), *q = pb.Row(y);
        for (int x = 0; x < pa.width; ++x, p += 3, q += 3) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(p[c]) - int(q[c])));
            if (d == 0) continue;
            if (firstAt < 0) firstAt = long(y) * pa.width + x;
            ++differing;
            largest = std::max(largest, d);
        }
    }
    if (differing > 0)
        add("pixels: " + std::to_string(differing) + " of " + std::to_string(long(pa.width) * pa.height) +
            " differ, the first at x " + std::to_string(firstAt % pa.width) + " y " + std::to_string(firstAt / pa.width) +
            " (from the top), by up to " + std::to_string(largest));
    return said;
}

// Exit status when the series could not be compared (a series or a frame
// could not be read), apart from 1 for series that differ.
constexpr int kExitCannotCompare = 3;

// Frame k of series, or the reason it cannot be read (frame left empty).
std::string ReadOrWhy(const SeriesReader& series, long k, DibFrame& frame) {
    try {
        series.ReadFrameInto(k, frame);
        return {};
    } catch (const Failure& e) {
        return ReasonOnly(e.what(), FrameFileName(series.Path(), k));
    }
}

int CompareSeries(const CommandLine& cl, const SeriesReader& a, const SeriesReader& b) {
    long common = std::min(a.Length(), b.Length());
    long differing = 0, unreadable = 0;
    std::ostream& report = cl.quiet ? std::cerr : std::cout;
    DibFrame fa, fb;
    for (long k = 0; k < common; ++k) {
        std::string whyA = ReadOrWhy(a, k, fa), whyB = ReadOrWhy(b, k, fb);
        if (!whyA.empty() || !whyB.empty()) {
            ++unreadable;
            report << "frame " << k << ":";
            if (!whyA.empty()) report << " " << FrameFileName(a.Path(), k) << " cannot be read: " << whyA << ";";
            if (!whyB.empty()) report << " " << FrameFileName(b.Path(), k) << " cannot be read: " << whyB << ";";
            report << " not compared\n";
            continue;
        }
        std::string said = FrameDifference(fa, fb);
        if (said.empty()) continue;
        ++differing;
        if (!cl.quiet)
            std::cout << "frame " << k << ": " << FrameFileName(a.Path(), k) << " and " << FrameFileName(b.Path(), k)
                      << " differ in " << said << "\n";
    }
    bool lengths = a.Length() != b.Length();
    if (!cl.quiet) {
        if (lengths) {
            const SeriesReader& longer = a.Length() > b.Length() ? a : b;
            std::cout << "length: " << a.Length() << " frames against " << b.Length() << "; frames " << common << " .. "
                      << longer.Length() - 1 << " (" << FrameFileName(longer.Path(), common) << " ..) only in "
                      << longer.Path() << "\n";
        }
        if (differing == 0 && unreadable == 0 && !lengths)
            std::cout << a.Path() << " and " << b.Path() << ": the same " << common << " frames\n";
        else
            std::cout << differing << " of " << common << " common frames differ"
                      << (unreadable > 0 ? "; " + std::to_string(unreadable) + " could not be read, so not compared" : "")
                      << "\n";
    }
    if (unreadable > 0) return kExitCannotCompare;
    return differing == 0 && !lengths ? 0 : 1;
}

}  // namespace

int RunCompare(const CommandLine& cl) {
    if (cl.args.size() != 2) throw UsageError("compare needs two series, A and B");
    try {
        Module module(cl.modulePath);
        SeriesReader a(module, cl.args[0]), b(module, cl.args[1]);
        return CompareSeries(cl, a, b);
    } catch (const Failure& e) {
        std::cerr << "tgaseq: " << e.what() << "\n";
        return kExitCannotCompare;
    }
}

}  // namespace tgaseq
