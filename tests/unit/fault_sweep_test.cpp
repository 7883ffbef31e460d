// fault_sweep_test.cpp: the main scenarios (reading a mixed series; creating a
// series and writing, appending and replacing frames) run once per platform
// operation, with that one memory request, read, write, seek, flush or file
// creation failing; writing runs with unnamed new files and with named ones.
// Every run must end with the operation's documented code, leave the handler
// usable, the folder as it was before the failed step, no object or descriptor
// behind, and then finish the scenario like a run without faults. Blocks left
// behind show in the sanitizer build, whose leak check runs at exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "module/cavifile.h"
#include "platform/faults.h"
#include "support/tga_builder.h"
#include "support/write_fixture.h"

namespace {

using tgatest::TgaBuilder;
using writetest::Bytes;
using writetest::DibFrame;
using writetest::Listing;
using writetest::MakeFrame;
using testsupport::CountOpenDescriptors;

// What a step does decides which codes a failure inside it may give.
enum class StepKind { Create, OpenRead, SetFormat, Write, Read, Other };

std::vector<HRESULT> DocumentedCodes(StepKind step, FAULTKIND fault) {
    switch (step) {
        case StepKind::Create: return fault == FAULT_MEMORY ? std::vector<HRESULT>{E_OUTOFMEMORY} : std::vector<HRESULT>{};
        case StepKind::OpenRead: return {AVIERR_FILEREAD};  // Open reports any failed first load so
        case StepKind::SetFormat: return fault == FAULT_MEMORY ? std::vector<HRESULT>{AVIERR_MEMORY} : std::vector<HRESULT>{};
        case StepKind::Write:
            if (fault == FAULT_CREATE) return {AVIERR_FILEOPEN};
            return fault == FAULT_WRITE || fault == FAULT_FLUSH ? std::vector<HRESULT>{AVIERR_FILEWRITE} : std::vector<HRESULT>{};
        case StepKind::Read:
            if (fault == FAULT_MEMORY) return {AVIERR_MEMORY};
            if (fault == FAULT_READ || fault == FAULT_SEEK) return {AVIERR_FILEREAD};
            return {};
        case StepKind::Other: return {};
    }
    return {};
}

const char* FaultName(FAULTKIND kind) {
    static const char* const names[] = {"memory request", "read", "write", "seek", "flush", "file creation"};
    return names[kind];
}

bool HasTempFile(const Listing& listing) {
    for (const auto& [name, bytes] : listing)
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) return true;
    return false;
}

// The handler objects a scenario works with, released whatever happened.
struct Session {
    IAVIFile* files[3] = {};
    IAVIStream* streams[3] = {};
    ~Session() {
        for (IAVIStream* s : streams)
            if (s != nullptr) s->Release();
        for (IAVIFile* f : files)
            if (f != nullptr) f->Release();
    }
};

struct Step {
    std::string name;
    StepKind kind;
    std::function<HRESULT(Session&, Bytes*)> run;  // what it hands back goes into the Bytes
};

// ---- steps used by both scenarios ------------------------------------------------------

Step CreateStep(const std::string& name, int slot) {
    return {name, StepKind::Create, [slot](Session& s, Bytes*) {
                return CreateHandlerObject(nullptr, &IID_IAVIFile, reinterpret_cast<void**>(&s.files[slot]));
            }};
}

Step OpenStep(const std::string& name, int slot, std::string path, UINT mode) {
    StepKind kind = (mode & OF_CREATE) ? StepKind::Other : StepKind::OpenRead;
    return {name, kind, [slot, path, mode](Session& s, Bytes*) { return s.files[slot]->Open(path.c_str(), mode); }};
}

Step GetStreamStep(int slot) {
    return {"get stream", StepKind::Other, [slot](Session& s, Bytes*) {
                return s.files[slot]->GetStream(&s.streams[slot], streamtypeVIDEO, 0);
            }};
}

// Format (at two buffer sizes) and pixels of one frame.
Step ReadStep(const std::string& name, int slot, LONG lPos) {
    return {name, StepKind::Read, [slot, lPos](Session& s, Bytes* out) {
                IAVIStream* stream = s.streams[slot];
                LONG cbFormat = 0;
                HRESULT hr = stream->ReadFormat(lPos, nullptr, &cbFormat);
                if (hr != S_OK) return hr;
                Bytes format(static_cast<std::size_t>(cbFormat));
                if ((hr = stream->ReadFormat(lPos, format.data(), &cbFormat)) != S_OK) return hr;
                LONG cbFrame = 0, cSamples = 0;
                if ((hr = stream->Read(lPos, 1, nullptr, 0, &cbFrame, &cSamples)) != S_OK) return hr;
                Bytes pixels(static_cast<std::size_t>(cbFrame));
                if ((hr = stream->Read(lPos, 1, pixels.data(), cbFrame, &cbFrame, &cSamples)) != S_OK) return hr;
                *out = format;
                out->insert(out->end(), pixels.begin(), pixels.end());
                return S_OK;
            }};
}

Step ReleaseStep(const std::string& name, int slot) {
    return {name, StepKind::Other, [slot](Session& s, Bytes*) {
                if (s.streams[slot] != nullptr) s.streams[slot]->Release();
                s.files[slot]->Release();
                s.streams[slot] = nullptr;
                s.files[slot] = nullptr;
                return S_OK;
            }};
}

// ---- the sweep ------------------------------------------------------------------------------

struct Recorded {
    std::vector<Bytes> outputs;    // what each step handed back
    std::vector<Listing> listings; // the folder after each step; [0] before the first
};

class FaultSweep : public ::testing::Test {
protected:
    void TearDown() override {
        DisarmFaults();
        OfferUnnamedFiles(true);
    }

    Listing Folder() const { return writetest::ListFolder(dir.Path()); }

    void EmptyFolder() {
        for (const auto& [name, bytes] : Folder()) std::remove(dir.File(name).c_str());
    }

    // A run without faults: what every faulted run is held to.
    Recorded Record(const std::vector<Step>& steps, const Listing& start) {
        Recorded rec;
        rec.listings.push_back(start);
        Session s;
        for (const Step& step : steps) {
            Bytes out;
            EXPECT_EQ(step.run(s, &out), S_OK) << step.name;
            rec.outputs.push_back(out);
            rec.listings.push_back(Folder());
        }
        return rec;
    }

    // One run with the nth operation of a kind failing (short by shortBy bytes
    // when nonzero). Returns false once the scenario has no nth operation of it.
    bool RunOnce(const std::vector<Step>& steps, const Recorded& ref, const std::function<void()>& prepare,
                 FAULTKIND kind, LONG nth, LONG shortBy) {
        prepare();
        int cDescriptors = CountOpenDescriptors();
        bool fFired = false;
        {
            Session s;
            DisarmFaults();
            ArmFault(kind, nth, shortBy);
            for (std::size_t k = 0; k < steps.size(); ++k) {
                const Step& step = steps[k];
                Bytes out;
                HRESULT hr = step.run(s, &out);
                if (hr != S_OK) {
                    fFired = true;
                    EXPECT_GE(CountFaultPoints(kind), nth) << step.name << " failed with no fault taken";
                    std::vector<HRESULT> codes = DocumentedCodes(step.kind, kind);
                    EXPECT_NE(std::find(codes.begin(), codes.end(), hr), codes.end())
                        << step.name << " gave 0x" << std::hex << uint32_t(hr);
                    Listing now = Folder();
                    EXPECT_FALSE(HasTempFile(now)) << step.name << ": a temporary file was left";
                    EXPECT_EQ(now, ref.listings[k]) << step.name << ": the folder changed";
                    // With the fault spent the handler carries on: the same step works.
                    DisarmFaults();
                    out.clear();
                    hr = step.run(s, &out);
                    EXPECT_EQ(hr, S_OK) << step.name << " again, without the fault";
                }
                if (hr != S_OK) return false;
                EXPECT_EQ(out, ref.outputs[k]) << step.name;
                EXPECT_EQ(Folder(), ref.listings[k + 1]) << "after " << step.name;
                if (::testing::Test::HasFailure()) return false;
            }
            if (!fFired) fFired = CountFaultPoints(kind) >= nth;
            DisarmFaults();
        }
        EXPECT_EQ(g_cRefs.load(), 0) << "handler references left";
        EXPECT_EQ(CountOpenDescriptors(), cDescriptors) << "file descriptors left open";
        return fFired && !::testing::Test::HasFailure();
    }

    // Sweeps every failure point of every kind; returns the number of points.
    int Sweep(const char* scenario, const std::vector<Step>& steps, const std::function<void()>& prepare) {
        prepare();
        DisarmFaults();
        Recorded ref = Record(steps, Folder());
        if (::testing::Test::HasFailure()) return 0;
        struct Variant {
            FAULTKIND kind;
            LONG shortBy;
        };
        const Variant variants[] = {{FAULT_MEMORY, 0}, {FAULT_READ, 0}, {FAULT_READ, 1}, {FAULT_WRITE, 0},
                                    {FAULT_WRITE, 1},  {FAULT_SEEK, 0}, {FAULT_FLUSH, 0},  {FAULT_CREATE, 0}};
        int cTotal = 0;
        for (const Variant& v : variants) {
            int cPoints = 0;
            for (LONG nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(scenario) + ": " + FaultName(v.kind) + " " + std::to_string(nth) +
                             (v.shortBy ? " short by one byte" : " failing"));
                bool fFired = RunOnce(steps, ref, prepare, v.kind, nth, v.shortBy);
                if (!fFired || ::testing::Test::HasFailure()) break;
                ++cPoints;
                if (nth >= 100000) {
                    ADD_FAILURE() << "the scenario never runs out of points";
                    break;
                }
            }
            std::printf("fault sweep: %s: %d %s points%s\n", scenario, cPoints, FaultName(v.kind),
                        v.shortBy ? " (short by one byte)" : "");
            cTotal += cPoints;
        }
        std::printf("fault sweep: %s: %d points swept\n", scenario, cTotal);
        return cTotal;
    }

    writetest::TempDir dir;
};

// ---- reading a mixed series ---------------------------------------------------------------

// Five frames whose DIB rows have no padding (so runs compare byte for byte):
// raw 24-bit; run-length colour-mapped 8-bit with a 16-bit map and an ID field,
// larger than the first; 1-bit; run-length 16-bit top-down and mirrored; 32-bit.
void WriteMixedSeries(const writetest::TempDir& dir) {
    TgaBuilder raw24(TGA_TYPE_TRUECOLOR, 4, 2, 24);
    for (int y = 0; y < 2; ++y) {
        tgatest::Bytes row;
        for (int x = 0; x < 4; ++x) tgatest::PutBgr(row, BYTE(x * 40), BYTE(y * 70), BYTE(x + y));
        raw24.Row(row);
    }
    tgatest::Bytes map;
    for (int i = 0; i < 40; ++i) tgatest::PutWord(map, tgatest::Rgb555(i % 32, 31 - i % 32, i / 2));
    TgaBuilder mapped(TGA_TYPE_RLE_MAPPED, 8, 5, 8);
    mapped.ColorMap(3, 16, map).Id(tgatest::Bytes{'s', 'w', 'e', 'e', 'p'});
    for (int y = 0; y < 5; ++y) mapped.Row(tgatest::Bytes{1, 1, 1, BYTE(y), 2, 3, 3, 39});
    TgaBuilder mono(TGA_TYPE_MAPPED, 12, 3, 1);
    mono.Row(tgatest::Bytes{0xA5, 0xC0}).Row(tgatest::Bytes{0x0F, 0x40}).Row(tgatest::Bytes{0xFF, 0x10});
    TgaBuilder rle16(TGA_TYPE_RLE_TRUECOLOR, 6, 3, 16, TGA_TOPTOBOTTOM | TGA_RIGHTTOLEFT);
    for (int y = 0; y < 3; ++y) {
        tgatest::Bytes row;
        for (int x = 0; x < 6; ++x) tgatest::PutWord(row, WORD(x < 3 ? 0x1234 : 0x7C00 + y));
        rle16.Row(row);
    }
    TgaBuilder raw32(TGA_TYPE_TRUECOLOR, 4, 2, 32);
    raw32.Data(tgatest::Bytes(32, 0x5A));
    const TgaBuilder* frames[] = {&raw24, &mapped, &mono, &rle16, &raw32};
    for (int i = 0; i < 5; ++i) tgatest::WriteFileBytes(dir.File("MIX000" + std::to_string(i) + ".TGA"), frames[i]->Build());
}

TEST_F(FaultSweep, ReadingAMixedSeries) {
    WriteMixedSeries(dir);
    std::string path = dir.File("MIX0000.TGA");
    std::vector<Step> steps = {CreateStep("create reader", 0), OpenStep("open", 0, path, OF_READ), GetStreamStep(0)};
    for (LONG i = 0; i < 5; ++i) steps.push_back(ReadStep("read frame " + std::to_string(i), 0, i));
    steps.push_back(ReadStep("read frame 1 again", 0, 1));  // a smaller frame into larger blocks
    steps.push_back(ReleaseStep("release reader", 0));
    int cPoints = Sweep("reading", steps, [] {});
    EXPECT_GT(cPoints, 0);
}

// ---- creating and editing a series ---------------------------------------------------------

Step SetFormatStep(const std::string& name, int slot, const DibFrame& frame) {
    return {name, StepKind::SetFormat, [slot, f = frame](Session& s, Bytes*) mutable {
                return s.streams[slot]->SetFormat(0, f.format.data(), f.FormatSize());
            }};
}

Step WriteStep(const std::string& name, int slot, LONG lStart, const DibFrame& frame) {
    return {name, StepKind::Write, [slot, lStart, f = frame](Session& s, Bytes* out) mutable {
                LONG cSamples = 0, cBytes = 0;
                HRESULT hr = s.streams[slot]->Write(lStart, 1, f.rows.data(), f.RowsSize(), AVIIF_KEYFRAME,
                                                    &cSamples, &cBytes);
                if (hr == S_OK) *out = Bytes{BYTE(cSamples), BYTE(cBytes)};
                return hr;
            }};
}

Step CreateStreamStep(int slot) {
    return {"create stream", StepKind::Other, [slot](Session& s, Bytes*) {
                AVISTREAMINFO si{};
                si.fccType = streamtypeVIDEO;
                si.dwScale = 1;
                si.dwRate = 15;
                return s.files[slot]->CreateStream(&s.streams[slot], &si);
            }};
}

std::vector<Step> WritingSteps(const std::string& path);

TEST_F(FaultSweep, CreatingAppendingAndReplacingFrames) {
    int cPoints = Sweep("writing", WritingSteps(dir.File("OUT0100.TGA")), [this] { EmptyFolder(); });
    EXPECT_GT(cPoints, 0);
}

// Where the file system has no unnamed files, new frames are made under a
// temporary name, and no failure may leave that name behind.
TEST_F(FaultSweep, CreatingAppendingAndReplacingFramesUnderTemporaryNames) {
    OfferUnnamedFiles(false);
    int cPoints = Sweep("writing, named", WritingSteps(dir.File("OUT0100.TGA")), [this] { EmptyFolder(); });
    EXPECT_GT(cPoints, 0);
}

std::vector<Step> WritingSteps(const std::string& path) {
    // Widths whose rows need no padding at 8 and 24 bits.
    DibFrame f8[] = {MakeFrame(8, 4, 2, 0, 1), MakeFrame(8, 4, 2, 0, 2), MakeFrame(8, 4, 2, 0, 3),
                     MakeFrame(8, 4, 2, 0, 4), MakeFrame(8, 4, 2, 0, 5), MakeFrame(8, 4, 2, 0, 6)};
    DibFrame f24[] = {MakeFrame(24, 4, 3, 0, 7), MakeFrame(24, 4, 3, 0, 8)};
    std::vector<Step> steps = {
        CreateStep("create writer", 0),
        OpenStep("open for creation", 0, path, OF_CREATE | OF_WRITE),
        CreateStreamStep(0),
        SetFormatStep("set an 8-bit format", 0, f8[0]),
        WriteStep("append frame 0", 0, -1, f8[0]),
        WriteStep("append frame 1", 0, -1, f8[1]),
        WriteStep("append frame 2", 0, -1, f8[2]),
        WriteStep("replace frame 1", 0, 1, f8[3]),
        SetFormatStep("set a 24-bit format", 0, f24[0]),
        WriteStep("replace frame 0 at 24 bits", 0, 0, f24[0]),
        WriteStep("append frame 3 at 24 bits", 0, -1, f24[1]),
        ReleaseStep("release writer", 0),
        // A second handler edits the series with the format of the frame it read.
        CreateStep("create editor", 1),
        OpenStep("open for editing", 1, path, OF_READWRITE),
        GetStreamStep(1),
        ReadStep("editor reads frame 2", 1, 2),
        WriteStep("editor replaces frame 2 in the loaded format", 1, 2, f8[4]),
        ReadStep("editor reads frame 2 anew", 1, 2),
        WriteStep("editor appends frame 4", 1, -1, f8[5]),
        ReleaseStep("release editor", 1),
        // A reader meets every frame whole.
        CreateStep("create reader", 2),
        OpenStep("open for reading", 2, path, OF_READ),
        GetStreamStep(2),
    };
    for (LONG i = 0; i < 5; ++i) steps.push_back(ReadStep("reader reads frame " + std::to_string(i), 2, i));
    steps.push_back(ReleaseStep("release reader", 2));
    return steps;
}

}  // namespace
