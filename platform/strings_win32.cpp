// strings_win32.cpp: string-table lookup on Windows: the DLL's own string
// resources (resources/tgaseq.rc), handed out as UTF-8 like every text inside.
#include "platform/platform.h"
#include "platform/wide_names.h"
#include "platform/win32_sys.h"

// HINSTANCE stands for the DLL's module handle here. A text cut to fit
// cchBufferMax - 1 bytes never ends in half a character.
int LoadString(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    if (hInstance == nullptr || lpBuffer == nullptr || cchBufferMax <= 0) return 0;
    const char16_t* pch = nullptr;
    int cch = 0;
    if (!winsys::FindString(const_cast<MODULEINSTANCE*>(hInstance), uID, &pch, &cch)) {
        lpBuffer[0] = '\0';
        return 0;
    }
    return NarrowWideText(pch, cch, lpBuffer, cchBufferMax);
}
