// wide_names.cpp: UTF-16 names to the handler's bytes and back (UTF-8, lone
// surrogates kept as their three-byte forms).
#include "platform/wide_names.h"

namespace {

constexpr char32_t chSurrogateFirst = 0xD800;
constexpr char32_t chLowSurrogateFirst = 0xDC00;
constexpr char32_t chSurrogateLast = 0xDFFF;

bool IsHighSurrogate(char32_t ch) { return ch >= chSurrogateFirst && ch < chLowSurrogateFirst; }
bool IsLowSurrogate(char32_t ch) { return ch >= chLowSurrogateFirst && ch <= chSurrogateLast; }

// The code point starting at pchWide[i] (of cchWide units), which it advances
// past; a surrogate that has no partner stands for itself.
char32_t NextCodePoint(const char16_t* pchWide, int cchWide, int* pi) {
    char32_t ch = pchWide[(*pi)++];
    if (IsHighSurrogate(ch) && *pi < cchWide && IsLowSurrogate(pchWide[*pi])) {
        char32_t chLow = pchWide[(*pi)++];
        ch = 0x10000 + ((ch - chSurrogateFirst) << 10) + (chLow - chLowSurrogateFirst);
    }
    return ch;
}

int EncodedLength(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

void Encode(char32_t ch, char* p, int cb) {
    static const unsigned char abLead[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    for (int i = cb - 1; i > 0; --i, ch >>= 6) p[i] = char(0x80 | (ch & 0x3F));
    p[0] = char(abLead[cb] | ch);
}

// The code point of the bytes at p, which it advances past; -1 for bytes that
// are no such encoding (a stray continuation byte, a cut or overlong form).
long DecodeNext(const unsigned char** pp) {
    const unsigned char* p = *pp;
    unsigned lead = *p++;
    int cbMore = lead < 0x80 ? 0 : lead < 0xC2 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF5 ? 3 : -1;
    if (cbMore < 0) return -1;
    char32_t ch = cbMore == 0 ? lead : lead & (0x3F >> cbMore);
    for (int i = 0; i < cbMore; ++i, ++p) {
        if ((*p & 0xC0) != 0x80) return -1;
        ch = ch << 6 | (*p & 0x3F);
    }
    if (EncodedLength(ch) != cbMore + 1 || ch > 0x10FFFF) return -1;
    *pp = p;
    return long(ch);
}

}  // namespace

int NarrowWideName(const char16_t* szWide, char* achNarrow, int cbNarrow) {
    int cchWide = 0;
    while (szWide != nullptr && szWide[cchWide] != 0) ++cchWide;
    return NarrowWideText(szWide, cchWide, achNarrow, cbNarrow);
}

int NarrowWideText(const char16_t* pchWide, int cchWide, char* achNarrow, int cbNarrow) {
    if (achNarrow == nullptr || cbNarrow <= 0) return 0;
    int cb = 0;
    for (int i = 0; i < cchWide;) {
        char32_t ch = NextCodePoint(pchWide, cchWide, &i);
        int cbChar = EncodedLength(ch);
        if (cb + cbChar > cbNarrow - 1) break;
        Encode(ch, achNarrow + cb, cbChar);
        cb += cbChar;
    }
    achNarrow[cb] = '\0';
    return cb;
}

int WidenNarrowName(const char* szNarrow, char16_t* achWide, int cchWide) {
    if (szNarrow == nullptr || achWide == nullptr || cchWide <= 0) return -1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(szNarrow);
    int cch = 0;
    while (*p != 0) {
        long ch = DecodeNext(&p);
        if (ch < 0) return -1;
        int cchChar = ch >= 0x10000 ? 2 : 1;
        if (cch + cchChar > cchWide - 1) return -1;
        if (cchChar == 2) {
            achWide[cch++] = char16_t(chSurrogateFirst + ((ch - 0x10000) >> 10));
            achWide[cch++] = char16_t(chLowSurrogateFirst + ((ch - 0x10000) & 0x3FF));
        } else {
            achWide[cch++] = char16_t(ch);
        }
    }
    achWide[cch] = 0;
    return cch;
}
