// wide_names.h: file names between the 16-bit units of the Windows form
// (UTF-16, unpaired surrogates included) and the bytes the handler works on.
#ifndef TGASEQ_PLATFORM_WIDE_NAMES_H
#define TGASEQ_PLATFORM_WIDE_NAMES_H

#include <cstddef>
#include <cstdint>

// Units for any name the handler forms (a frame name, or a temporary name
// beside it) in its wide form, the terminator included.
constexpr int cchWideNameMax = 512;

// Bytes are UTF-8, extended so that a lone surrogate takes the three bytes its
// code point would: every name Windows can hold survives the round trip, and
// every name that is valid UTF-16 becomes plain UTF-8.
//
// Converts the zero-terminated szWide into achNarrow (cbNarrow bytes, the
// terminator included). Returns the bytes written before the terminator; a name
// that does not fit is cut at a character boundary, and the result is then
// cbNarrow - 3 bytes or more.
int NarrowWideName(const char16_t* szWide, char* achNarrow, int cbNarrow);

// The same for the cchWide units at pchWide, which need no terminator (a
// string resource's text).
int NarrowWideText(const char16_t* pchWide, int cchWide, char* achNarrow, int cbNarrow);

// Converts the zero-terminated bytes szNarrow into achWide (cchWide units, the
// terminator included). Returns the units written before the terminator, or -1
// when the name does not fit or is not such bytes (a name the handler made from
// a narrowed one always is).
int WidenNarrowName(const char* szNarrow, char16_t* achWide, int cchWide);

#endif  // TGASEQ_PLATFORM_WIDE_NAMES_H
