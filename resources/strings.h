// strings.h: identifiers of the module's display texts.
#ifndef TGASEQ_RESOURCES_STRINGS_H
#define TGASEQ_RESOURCES_STRINGS_H

#include "platform/platform.h"

constexpr UINT IDS_STREAMNAME = 100;  // stream display name, formatted with the file name
constexpr UINT IDS_FILETYPE = 101;    // file type shown in the file information

// The module's instance: its string table.
extern const MODULEINSTANCE g_ModuleInstance;

// The instance the display texts are loaded from, recorded when the module
// loads: g_ModuleInstance for the .so, the DLL's own module handle on Windows.
extern HINSTANCE g_hInstance;

#endif  // TGASEQ_RESOURCES_STRINGS_H
