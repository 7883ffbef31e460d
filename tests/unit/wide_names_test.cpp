// wide_names_test.cpp: names between UTF-16 and the handler's bytes, as the
// Windows form converts them: round trips, lone surrogates, cuts, bad bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/wide_names.h"

namespace {

std::string Narrow(const std::u16string& wide, int cb = 1024) {
    std::string out(std::size_t(cb), '\xEE');
    int n = NarrowWideName(wide.c_str(), out.data(), cb);
    EXPECT_EQ(out[std::size_t(n)], '\0');
    return out.substr(0, std::size_t(n));
}

std::u16string Widen(const std::string& narrow, int cch = 512) {
    std::u16string out(std::size_t(cch), u'\xEEEE');
    int n = WidenNarrowName(narrow.c_str(), out.data(), cch);
    return n < 0 ? u"<refused>" : out.substr(0, std::size_t(n));
}

TEST(WideNames, EveryNameWindowsHoldsComesBackAsItWas) {
    const std::u16string names[] = {
        u"C:\\shots\\SHOT0010.TGA",
        u"Z:\\tmp\\Zo\u00EB\u2019s frames \u2013 \u65E5\u672C\\\u00C9t\u00E9_000.tga",
        u"\U0001F3AC clip 0001.tga",               // a pair of surrogates: one 4-byte character
        std::u16string(u"lone \xD800 high"),       // a high surrogate with no partner
        std::u16string(u"lone \xDC00 low"),        // a low surrogate with no partner
        std::u16string(u"end \xD83C"),             // a high surrogate at the very end
    };
    for (const std::u16string& name : names) EXPECT_EQ(Widen(Narrow(name)), name);
}

TEST(WideNames, ValidUtf16BecomesPlainUtf8) {
    EXPECT_EQ(Narrow(u"\u00E9\u65E5\U0001F3AC"), "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xAC");
    EXPECT_EQ(Narrow(std::u16string(u"\xD800")), "\xED\xA0\x80");  // a lone surrogate keeps its three bytes
}

TEST(WideNames, CutsFallOnCharacterBoundaries) {
    // Room for 5 bytes and the terminator: the 2-byte letter fits, the 4-byte one does not.
    EXPECT_EQ(Narrow(u"abc\u00E9\U0001F3AC", 6), "abc\xC3\xA9");
    EXPECT_EQ(Narrow(u"abcd\u00E9", 6), "abcd");
    const char16_t text[] = {u'a', u'b', 0xD83C, 0xDFAC};
    char out[8];
    EXPECT_EQ(NarrowWideText(text, 3, out, sizeof out), 5);  // the pair cut in half: the half stands alone
    EXPECT_EQ(std::string(out), "ab\xED\xA0\xBC");
}

TEST(WideNames, BytesThatAreNoSuchEncodingAreRefused) {
    const char* bad[] = {"\x80", "a\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xF5\x80\x80\x80", "\xF0\x9F\x8E"};
    for (const char* s : bad) EXPECT_EQ(Widen(s), u"<refused>") << s;
    EXPECT_EQ(Widen("abcdef", 4), u"<refused>");  // does not fit
    EXPECT_EQ(Widen("abc", 4), u"abc");
}

}  // namespace
