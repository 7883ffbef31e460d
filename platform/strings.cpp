// strings.cpp: string-table lookup, the bounded formatter and the UTF-8
// backward step.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes a character takes, judged from its lead byte.
int CharacterLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Length of the longest prefix of s[0..cch) that ends on a character boundary:
// a last character that does not fit whole is left out.
int CutAtCharacter(LPCSTR s, int cch) {
    int lead = cch;
    for (int i = 0; i < 3 && lead > 0 && IsContinuationByte(s[lead - 1]); ++i) --lead;
    if (lead == 0) return 0;
    --lead;  // the byte that starts the last character
    int need = CharacterLength(static_cast<unsigned char>(s[lead]));
    return lead + need <= cch ? cch : lead;
}

}  // namespace

// On Windows the string table is the DLL's own resource (strings_win32.cpp).
#if !defined(_WIN32)
int LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    if (hInstance == nullptr || lpBuffer == nullptr || cchBufferMax <= 0) return 0;
    for (std::size_t i = 0; i < hInstance->cStrings; ++i) {
        if (hInstance->pStrings[i].uID != uID) continue;
        LPCSTR szText = hInstance->pStrings[i].szText;
        int cch = int(std::strlen(szText));
        if (cch > cchBufferMax - 1) cch = CutAtCharacter(szText, cchBufferMax - 1);
        std::memcpy(lpBuffer, szText, std::size_t(cch));
        lpBuffer[cch] = '\0';
        return cch;
    }
    lpBuffer[0] = '\0';
    return 0;
}
#endif

int wsprintf(LPSTR lpOut, int cchOut, LPCSTR lpFmt, ...) {
    if (lpOut == nullptr || cchOut <= 0) return 0;
    va_list args;
    va_start(args, lpFmt);
    int cch = std::vsnprintf(lpOut, std::size_t(cchOut), lpFmt, args);
    va_end(args);
    if (cch < 0) {
        lpOut[0] = '\0';
        return 0;
    }
    if (cch >= cchOut) {
        // vsnprintf cut at a byte; step back so no character is left in halves.
        cch = CutAtCharacter(lpOut, cchOut - 1);
        lpOut[cch] = '\0';
    }
    return cch;
}

LPCSTR AnsiPrev(LPCSTR lpszStart, LPCSTR lpszCurrent) {
    if (lpszCurrent <= lpszStart) return lpszStart;
    LPCSTR p = lpszCurrent - 1;
    // Step over continuation bytes, at most three, to the lead byte.
    for (int i = 0; i < 3 && p > lpszStart && IsContinuationByte(*p); ++i) --p;
    return p;
}
