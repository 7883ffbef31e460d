// naming.h: the frame-name template of a numbered series: the opened path split
// into prefix, digit field and extension, and the name of any frame formed back.
#ifndef TGASEQ_NAMING_NAMING_H
#define TGASEQ_NAMING_NAMING_H

#include "platform/platform.h"

constexpr int cchNameMax = 260;  // a name buffer: 259 characters and the terminator
constexpr WORD cDigitsMax = 9;   // widest digit field whose numbers fit 32 bits

struct FRAMETEMPLATE {
    char achPrefix[cchNameMax];     // the opened name before its digit field
    WORD cDigits;                   // digits in the field; 0 without one
    char achExtension[cchNameMax];  // text after the extension dot
    BOOL fDot;                      // the opened name had an extension dot
};

// Splits szPath into a template, its first frame number and the largest number
// its digit field holds. Returns false, leaving the outputs cleared, for a path
// of 260 bytes or more or a digit field of ten digits or more.
bool ParseSequenceName(LPCSTR szPath, FRAMETEMPLATE* pTemplate, DWORD* plFirstFrame,
                       DWORD* plMaxFrame);

// Forms the name of frame index k into achName (260 bytes). Returns false, with
// achName empty, when the name would not fit in 259 bytes.
bool FormatFrameName(const FRAMETEMPLATE& tmpl, DWORD lFirstFrame, LONG k, char* achName);

// The text every frame name has after its number: the extension dot when the
// opened name had one, then the extension. Into achSuffix (260 bytes).
void FormatFrameSuffix(const FRAMETEMPLATE& tmpl, char* achSuffix);

// The frame number whose name FormatFrameName writes with the cch bytes at pch
// between achPrefix and the suffix: digits only, zero-padded to exactly cDigits
// or wider without a leading zero, the value within 32 bits. False for any other
// text, and always for a template without a digit field (it numbers nothing).
bool ParseFrameNumber(const FRAMETEMPLATE& tmpl, LPCSTR pch, int cch, DWORD* plNumber);

// The last component of szPath, as a position within szPath.
LPCSTR GetFileNamePart(LPCSTR szPath);

#endif  // TGASEQ_NAMING_NAMING_H
