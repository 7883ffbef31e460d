// naming_test.cpp: the frame-name template: how opened paths split, and the
// names formed for frame indices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "naming/naming.h"

namespace {

// Checks the naming functions as a round trip. ParseSequenceName splits an opened path into
// prefix, digit field and extension, FormatFrameName writes the name for index k from that split,
// and ParseFrameNumber takes the number back out of the text between prefix and suffix. One table
// of cases feeds both the split-and-form test and the index-zero test, while the others probe
// length and digit limits, the suffix and the last path component. This record carries the result
// of one split to them all.
struct Parsed {
    FRAMETEMPLATE tmpl;
    DWORD lFirstFrame;
    DWORD lMaxFrame;
    bool ok;
};

Parsed Parse(const std::string& path) {
    // Zeroing first means that a field which a refused parse does not write reads as 0, not as
    // leftover memory.
    Parsed p{};
    p.ok = ParseSequenceName(path.c_str(), &p.tmpl, &p.lFirstFrame, &p.lMaxFrame);
    return p;
}

std::string NameOf(const Parsed& p, LONG k) {
    char ach[cchNameMax];
    // EXPECT is needed here because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(FormatFrameName(p.tmpl, p.lFirstFrame, k, ach));
    return ach;
}

// One opened path, the split expected from it, and the name expected for index k. lMaxFrame is the
// largest number the digit field holds, so 4 digits give 9999, 1 digit gives 9 and no digits give
// 0. It does not limit forming: IMG99.TGA has a maximum of 99, yet index 1 gives IMG100.TGA.
struct NamingCase {
    const char* path;
    const char* prefix;
    WORD cDigits;
    const char* extension;
    DWORD lFirstFrame;
    DWORD lMaxFrame;
    LONG k;
    const char* frameName;
};

// A trailing full stop is written only when the opened name had one, so index 0
// always names the opened file. '/' ends the extension walk like '\', ':', '!'.
const NamingCase kCases[] = {
    {"C:\\SEQ\\SHOT0010.TGA", "C:\\SEQ\\SHOT", 4, "TGA", 10, 9999, 2, "C:\\SEQ\\SHOT0012.TGA"},
    {"C:\\SEQ\\SHOT0010.TGA", "C:\\SEQ\\SHOT", 4, "TGA", 10, 9999, 0, "C:\\SEQ\\SHOT0010.TGA"},
    {"FRAME7", "FRAME", 1, "", 7, 9, 0, "FRAME7"},
    {"FRAME7", "FRAME", 1, "", 7, 9, 2, "FRAME9"},
    {"FRAME0001", "FRAME", 4, "", 1, 9999, 1, "FRAME0002"},
    {"SCENE.TGA", "SCENE", 0, "TGA", 0, 0, 0, "SCENE.TGA"},
    {"SCENE.TGA", "SCENE", 0, "TGA", 0, 0, 5, "SCENE.TGA"},
    {"SHOT12.", "SHOT", 2, "", 12, 99, 0, "SHOT12."},
    {"SHOT12.", "SHOT", 2, "", 12, 99, 1, "SHOT13."},
    {"0042.TGA", "", 4, "TGA", 42, 9999, 3, "0045.TGA"},
    {"C:\\TAKE.2\\CLIP07", "C:\\TAKE.2\\CLIP", 2, "", 7, 99, 0, "C:\\TAKE.2\\CLIP07"},
    {"A.B!C12", "A.B!C", 2, "", 12, 99, 1, "A.B!C13"},
    {".TGA", "", 0, "TGA", 0, 0, 4, ".TGA"},
    {"IMG99.TGA", "IMG", 2, "TGA", 99, 99, 1, "IMG100.TGA"},
    {"SHOT0000.TGA", "SHOT", 4, "TGA", 0, 9999, 0, "SHOT0000.TGA"},
    {"S123456789.tga", "S", 9, "tga", 123456789, 999999999, 1, "S123456790.tga"},
    {"renders/v1.2/shot07", "renders/v1.2/shot", 2, "", 7, 99, 1, "renders/v1.2/shot08"},
    {"renders/v1.2/shot07.tga", "renders/v1.2/shot", 2, "tga", 7, 99, 1, "renders/v1.2/shot08.tga"},
    {"/tmp/100%/f%s01.tga", "/tmp/100%/f%s", 2, "tga", 1, 99, 1, "/tmp/100%/f%s02.tga"},
    {"", "", 0, "", 0, 0, 3, ""},
    {"5", "", 1, "", 5, 9, 1, "6"},
    {"x.y.z", "x.y", 0, "z", 0, 0, 0, "x.y.z"},
    {"caf\xc3\xa9" "9.tga", "caf\xc3\xa9", 1, "tga", 9, 9, 1, "caf\xc3\xa9" "10.tga"},
};

class NamingTable : public ::testing::TestWithParam<NamingCase> {};

TEST_P(NamingTable, SplitsAndForms) {
    const NamingCase& c = GetParam();
    Parsed p = Parse(c.path);
    ASSERT_TRUE(p.ok);
    EXPECT_STREQ(p.tmpl.achPrefix, c.prefix);
    EXPECT_EQ(p.tmpl.cDigits, c.cDigits);
    EXPECT_STREQ(p.tmpl.achExtension, c.extension);
    EXPECT_EQ(p.lFirstFrame, c.lFirstFrame);
    EXPECT_EQ(p.lMaxFrame, c.lMaxFrame);
    // Without a digit field the index has no effect: SCENE.TGA at k = 5 is still SCENE.TGA.
    EXPECT_EQ(NameOf(p, c.k), c.frameName);
}

INSTANTIATE_TEST_SUITE_P(Naming, NamingTable, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST(Naming, IndexZeroNamesTheOpenedFile) {
    // The k of each row is set aside and 0 used in its place, so the path must come back byte for
    // byte.
    for (const NamingCase& c : kCases) {
        Parsed p = Parse(c.path);
        EXPECT_EQ(NameOf(p, 0), c.path) << c.path;
    }
}

TEST(Naming, NegativeIndexWrapsToUnsigned) {
    Parsed p = Parse("F0.TGA");
    // 0 + (-1) as a 32-bit unsigned number is 4294967295. The field width of 1 is a minimum, so
    // all ten digits are written.
    EXPECT_EQ(NameOf(p, -1), "F4294967295.TGA");
}

TEST(Naming, RefusesNamesThatCannotNumberASeries) {
    // 259 bytes is the longest path accepted. Past that a path is refused whatever it ends in,
    // even a proper digit field as in the 1000-byte case.
    EXPECT_TRUE(Parse(std::string(259, 'a')).ok);
    EXPECT_FALSE(Parse(std::string(260, 'a')).ok);
    EXPECT_FALSE(Parse(std::string(1000, 'a') + "01.tga").ok);
    EXPECT_TRUE(Parse("F123456789.TGA").ok);
    // Nine digits are the widest field taken; ten could spell a number beyond the 4294967295 that
    // a DWORD holds. The refused result must show no digit field and no first frame.
    Parsed ten = Parse("F1234567890.TGA");
    EXPECT_FALSE(ten.ok);
    EXPECT_EQ(ten.tmpl.cDigits, 0);
    EXPECT_EQ(ten.lFirstFrame, 0u);
}

TEST(Naming, NeverFormsANameLongerThan259Bytes) {
    // 251 + 4 digits + ".TGA" = 259 bytes: index 0 fits; a fifth digit does not.
    std::string path = std::string(251, 'p') + "9999.TGA";
    ASSERT_EQ(path.size(), 259u);
    Parsed p = Parse(path);
    ASSERT_TRUE(p.ok);
    char ach[cchNameMax];
    ASSERT_TRUE(FormatFrameName(p.tmpl, p.lFirstFrame, 0, ach));
    EXPECT_EQ(ach, path);
    // The marker makes the buffer non-empty, so the empty string found below proves that the
    // refusal itself cleared it.
    ach[0] = 'x';
    // 9999 + 1 = 10000 needs five digits: 251 + 5 + 4 = 260 bytes, one too many.
    EXPECT_FALSE(FormatFrameName(p.tmpl, p.lFirstFrame, 1, ach));
    EXPECT_STREQ(ach, "");
}

// Reading a number back out of a listed name is the inverse of forming it: the
// text between prefix and suffix is taken exactly when some number is written so.
TEST(Naming, FrameNumbersReadBackOnlyAsTheyAreWritten) {
    struct Case {
        const char* opened;
        const char* middle;
        bool ok;
        DWORD number;
    };
    const Case cases[] = {
        {"SHOT0010.TGA", "0012", true, 12},      {"SHOT0010.TGA", "9999", true, 9999},
        {"SHOT0010.TGA", "12345", true, 12345},  // wider than the field, written in full
        {"SHOT0010.TGA", "012", false, 0},       // short of the field
        {"SHOT0010.TGA", "00012", false, 0},     // padded past the field
        {"SHOT0010.TGA", "01234", false, 0},     {"SHOT0010.TGA", "", false, 0},
        {"SHOT0010.TGA", "00a1", false, 0},      {"SHOT0010.TGA", "0x12", false, 0},
        {"SHOT0010.TGA", "-001", false, 0},      {"SHOT0010.TGA", "12 4", false, 0},
        {"F0.TGA", "0", true, 0},                {"F0.TGA", "4294967295", true, 4294967295u},
        {"F0.TGA", "4294967296", false, 0},      // past 32 bits
        {"F0.TGA", "99999999999", false, 0},     {"F0.TGA", "00", false, 0},
        {"F123456789.TGA", "000000001", true, 1}, {"F123456789.TGA", "1000000000", true, 1000000000},
        {"SCENE.TGA", "", false, 0},             // no digit field: no name is numbered
        {"SCENE.TGA", "1", false, 0},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.opened);
        DWORD n = 0;
        std::string middle = c.middle;
        // The length goes in separately, so the text is delimited by count and not by a
        // terminating null. That lets a caller point into the middle of a longer name.
        EXPECT_EQ(ParseFrameNumber(p.tmpl, middle.data(), int(middle.size()), &n), c.ok) << c.opened << " " << c.middle;
        // The number is compared on success only; a refusal promises nothing here about n.
        if (c.ok) {
            EXPECT_EQ(n, c.number) << c.opened << " " << c.middle;
        }
    }
    // Every name formed reads back as its own number.
    for (const char* opened : {"SHOT0010.TGA", "IMG99.TGA", "F0", "dir.v2/A.B!C12.", "\xff\xfe" "0007.t\x80"}) {
        Parsed p = Parse(opened);
        char achSuffix[cchNameMax];
        FormatFrameSuffix(p.tmpl, achSuffix);
        // The indices cross the field widths. From SHOT0010.TGA, 9989 reaches 9999, the last
        // four-digit number, and 123456 gives 123466, written in full.
        for (LONG k : {0, 1, 9, 10, 99, 100, 9989, 123456}) {
            std::string name = NameOf(p, k), prefix = p.tmpl.achPrefix;
            ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
            // This has to hold before the middle is cut out: the sizes are unsigned, and a name
            // shorter than prefix plus suffix would make the subtraction wrap to a huge length.
            ASSERT_GE(name.size(), prefix.size() + std::strlen(achSuffix)) << name;
            ASSERT_EQ(name.substr(name.size() - std::strlen(achSuffix)), achSuffix) << name;
            std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - std::strlen(achSuffix));
            DWORD n = 0;
            EXPECT_TRUE(ParseFrameNumber(p.tmpl, middle.data(), int(middle.size()), &n)) << name;
            EXPECT_EQ(n, p.lFirstFrame + DWORD(k)) << name;
        }
    }
}

TEST(Naming, SuffixIsTheDotAndExtensionOfTheOpenedName) {
    struct Case {
        const char* opened;
        const char* suffix;
    };
    // FRAME7 and SHOT12. both split with an empty extension, yet their suffixes differ, so the
    // suffix cannot be derived from achExtension alone.
    for (const Case& c : {Case{"SHOT0010.TGA", ".TGA"}, Case{"FRAME7", ""}, Case{"SHOT12.", "."},
                          Case{"renders/v1.2/shot07", ""}, Case{"a.b.c01.x\xe9", ".x\xe9"}}) {
        char achSuffix[cchNameMax];
        FormatFrameSuffix(Parse(c.opened).tmpl, achSuffix);
        EXPECT_STREQ(achSuffix, c.suffix) << c.opened;
    }
}

struct PartCase {
    const char* path;
    const char* part;
};

// A separator in the very first position does not split the path: /SHOT.TGA comes back whole,
// while /srv/render/shot0001.tga loses its folders. A path that ends in a separator has an empty
// last part.
const PartCase kPartCases[] = {
    {"C:\\SEQ\\SHOT0010.TGA", "SHOT0010.TGA"},
    {"C:SHOT.TGA", "SHOT.TGA"},
    {"D:/CLIPS/A01.TGA", "A01.TGA"},
    {"C:\\SEQ\\", ""},
    {"SHOT.TGA", "SHOT.TGA"},
    {"\\SHOT.TGA", "\\SHOT.TGA"},
    {"/SHOT.TGA", "/SHOT.TGA"},
    {"/srv/render/shot0001.tga", "shot0001.tga"},
    {"", ""},
    {"d\xc3\xa9j\xc3\xa0/f\xe2\x82\xac.tga", "f\xe2\x82\xac.tga"},
};

TEST(Naming, FileNamePartIsTheLastComponent) {
    for (const PartCase& c : kPartCases) {
        LPCSTR part = GetFileNamePart(c.path);
        EXPECT_STREQ(part, c.part) << c.path;
        // The result points into the caller's string, with the terminating null as its furthest
        // position for an empty part, so it lives only as long as that string.
        EXPECT_TRUE(part >= c.path && part <= c.path + std::string(c.path).size());
    }
}

}  // namespace
