// register_win32.cpp: DllRegisterServer and DllUnregisterServer: the handler's
// class under HKCR\CLSID and the TGA extension under HKCR\AVIFile\Extensions.
#include <olectl.h>

#include <cwchar>

#include "module/cavifile_win32.h"

namespace {

// The class identifier as registry text, written once for the names that hold it.
#define TGASEQ_CLSID_TEXT L"{0002000A-0000-0000-C000-000000000046}"
constexpr WCHAR szClsid[] = TGASEQ_CLSID_TEXT;
constexpr WCHAR szClsidKey[] = L"CLSID\\" TGASEQ_CLSID_TEXT;
constexpr WCHAR szServerKey[] = L"CLSID\\" TGASEQ_CLSID_TEXT L"\\InprocServer32";
#undef TGASEQ_CLSID_TEXT
constexpr WCHAR szExtensionKey[] = L"AVIFile\\Extensions\\TGA";
constexpr WCHAR szFileType[] = L"TGA Sequence";
// One object is used by one thread at a time; separate objects may live in
// separate threads, and the module's own counts are atomic.
constexpr WCHAR szThreadingModel[] = L"Apartment";
constexpr DWORD cchPathMax = 32768;

// Sets a string value (szName null: the key's default value), making the key.
bool SetStringValue(LPCWSTR szKey, LPCWSTR szName, LPCWSTR szValue) {
    HKEY hKey = nullptr;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, szKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr) !=
        ERROR_SUCCESS)
        return false;
    DWORD cb = DWORD((std::wcslen(szValue) + 1) * sizeof(WCHAR));
    LONG rc = ::RegSetValueExW(hKey, szName, 0, REG_SZ, reinterpret_cast<const BYTE*>(szValue), cb);
    ::RegCloseKey(hKey);
    return rc == ERROR_SUCCESS;
}

// Whether the key's default value is szWanted (letter case aside, as paths and
// class identifiers compare on Windows).
bool DefaultValueIs(LPCWSTR szKey, LPCWSTR szWanted) {
    WCHAR achValue[cchPathMax];
    DWORD cb = sizeof achValue - sizeof(WCHAR);
    if (::RegGetValueW(HKEY_CLASSES_ROOT, szKey, nullptr, RRF_RT_REG_SZ, nullptr, achValue, &cb) != ERROR_SUCCESS)
        return false;
    return ::CompareStringOrdinal(achValue, -1, szWanted, -1, TRUE) == CSTR_EQUAL;
}

// The DLL's own full path, or false when it does not fit.
bool GetOwnPath(WCHAR (&achPath)[cchPathMax]) {
    HMODULE hModule = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&GetOwnPath), &hModule))
        return false;
    DWORD cch = ::GetModuleFileNameW(hModule, achPath, cchPathMax);
    return cch != 0 && cch < cchPathMax;
}

}  // namespace

extern "C" {

HRESULT STDAPICALLTYPE DllRegisterServer(void) {
    WCHAR achPath[cchPathMax];
    if (!GetOwnPath(achPath)) return SELFREG_E_CLASS;
    if (!SetStringValue(szClsidKey, nullptr, szFileType) || !SetStringValue(szServerKey, nullptr, achPath) ||
        !SetStringValue(szServerKey, L"ThreadingModel", szThreadingModel))
        return SELFREG_E_CLASS;
    if (!SetStringValue(szExtensionKey, nullptr, szClsid)) return SELFREG_E_CLASS;
    return S_OK;
}

// Only what names this DLL goes: a class registered since for another DLL, and
// the extension that now maps to it, stay.
HRESULT STDAPICALLTYPE DllUnregisterServer(void) {
    WCHAR achPath[cchPathMax];
    if (!GetOwnPath(achPath)) return SELFREG_E_CLASS;
    HKEY hProbe = nullptr;
    bool fClassPresent = ::RegOpenKeyExW(HKEY_CLASSES_ROOT, szClsidKey, 0, KEY_READ, &hProbe) == ERROR_SUCCESS;
    if (hProbe != nullptr) ::RegCloseKey(hProbe);
    bool fOurs = DefaultValueIs(szServerKey, achPath);
    if (fClassPresent && !fOurs) return S_OK;
    if (fOurs && ::RegDeleteTreeW(HKEY_CLASSES_ROOT, szClsidKey) != ERROR_SUCCESS) return SELFREG_E_CLASS;
    if (DefaultValueIs(szExtensionKey, szClsid) && ::RegDeleteKeyW(HKEY_CLASSES_ROOT, szExtensionKey) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

}  // extern "C"
