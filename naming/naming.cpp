// naming.cpp: splitting an opened path into a frame-name template, forming the
// name of any frame from it, and reading a frame number back out of a name.
#include "naming/naming.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Characters that end a path component: no extension dot lies before them.
bool StopsExtensionWalk(char c) { return c == '\\' || c == ':' || c == '!' || c == '/'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Position of the extension dot in szName[0..cch), or -1 when there is none.
int FindExtensionDot(LPCSTR szName, int cch) {
    // szName[i] is the character already passed, at first the terminator, so a separator ends the
    // walk before anything left of it is tested: shot.tga gives 4, while a.b\c stops at the
    // backslash and gives -1.
    for (int i = cch; i > 0 && !StopsExtensionWalk(szName[i]); --i)
        if (szName[i - 1] == '.') return i - 1;
    return -1;
}

void ClearTemplate(FRAMETEMPLATE* pTemplate, DWORD* plFirstFrame, DWORD* plMaxFrame) {
    std::memset(pTemplate, 0, sizeof *pTemplate);
    *plFirstFrame = 0;
    *plMaxFrame = 0;
}

}  // namespace

bool ParseSequenceName(LPCSTR szPath, FRAMETEMPLATE* pTemplate, DWORD* plFirstFrame, DWORD* plMaxFrame) {
    ClearTemplate(pTemplate, plFirstFrame, plMaxFrame);
    std::size_t cchPath = ::strnlen(szPath, cchNameMax);
    if (cchPath >= std::size_t(cchNameMax)) return false;
    int cch = int(cchPath);

    int iDot = FindExtensionDot(szPath, cch);
    int cchStem = iDot < 0 ? cch : iDot;
    int iDigits = cchStem;
    while (iDigits > 0 && IsDigit(szPath[iDigits - 1])) --iDigits;
    int cDigits = cchStem - iDigits;
    // Nine digits leave lWeight at 1000000000, which a DWORD holds; a tenth would overflow it.
    if (cDigits > cDigitsMax) return false;

    // Digits are summed from the right. In shot0012.tga the field runs from 4 up to 8: lValue is 2
    // + 10 = 12 and lWeight ends at 10000, so the largest number is 9999. Without digits both
    // results are 0.
    DWORD lValue = 0, lWeight = 1;
    for (int i = cchStem - 1; i >= iDigits; --i) {
        lValue += DWORD(szPath[i] - '0') * lWeight;
        lWeight *= 10;
    }
    // No terminators are copied; the zeros left by ClearTemplate end both texts.
    std::memcpy(pTemplate->achPrefix, szPath, std::size_t(iDigits));
    if (iDot >= 0) std::memcpy(pTemplate->achExtension, szPath + iDot + 1, std::size_t(cch - iDot - 1));
    pTemplate->cDigits = WORD(cDigits);
    pTemplate->fDot = iDot >= 0;
    *plFirstFrame = lValue;
    *plMaxFrame = lWeight - 1;
    return true;
}

void FormatFrameSuffix(const FRAMETEMPLATE& tmpl, char* achSuffix) {
    std::size_t cchDot = tmpl.fDot ? 1 : 0;
    std::size_t cchExtension = ::strnlen(tmpl.achExtension, cchNameMax - 1 - cchDot);
    // Written even without fDot: the extension or the terminator then overwrites it.
    achSuffix[0] = '.';
    std::memcpy(achSuffix + cchDot, tmpl.achExtension, cchExtension);
    achSuffix[cchDot + cchExtension] = '\0';
}

// cDigits is a minimum width: with two digits and a first frame of 98, k = 2 gives 100. Without a
// digit field k has no effect and every index gives the same name.
bool FormatFrameName(const FRAMETEMPLATE& tmpl, DWORD lFirstFrame, LONG k, char* achName) {
    char achNumber[16] = "";
    if (tmpl.cDigits > 0)
        std::snprintf(achNumber, sizeof achNumber, "%0*u", int(tmpl.cDigits), unsigned(lFirstFrame + DWORD(k)));
    char achSuffix[cchNameMax];
    FormatFrameSuffix(tmpl, achSuffix);
    int cch = std::snprintf(achName, cchNameMax, "%s%s%s", tmpl.achPrefix, achNumber, achSuffix);
    if (cch < 0 || cch >= cchNameMax) {
        achName[0] = '\0';
        return false;
    }
    return true;
}

bool ParseFrameNumber(const FRAMETEMPLATE& tmpl, LPCSTR pch, int cch, DWORD* plNumber) {
    constexpr int cchNumberMax = 10;  // digits of the largest 32-bit number
    if (tmpl.cDigits == 0 || cch < tmpl.cDigits || cch > cchNumberMax) return false;
    // With three digits 007 and 1000 are accepted but 0100 is not, since that frame is written as
    // 100.
    if (cch > tmpl.cDigits && pch[0] == '0') return false;  // padding goes to cDigits only
    // Ten digits can reach 9999999999, so the sum needs 64 bits before the range check.
    std::uint64_t lValue = 0;
    for (int i = 0; i < cch; ++i) {
        if (!IsDigit(pch[i])) return false;
        lValue = lValue * 10 + std::uint64_t(pch[i] - '0');
    }
    if (lValue > 0xFFFFFFFFu) return false;
    *plNumber = DWORD(lValue);
    return true;
}

// Walks back from the terminator, so a path such as dir/ gives the empty text at its end.
LPCSTR GetFileNamePart(LPCSTR szPath) {
    LPCSTR p = szPath + std::strlen(szPath);
    while (p != szPath && *p != '/' && *p != '\\' && *p != ':') p = AnsiPrev(szPath, p);
    return p == szPath ? szPath : p + 1;
}
