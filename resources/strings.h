// strings.h: identifiers of the module's display texts.
#ifndef TGASEQ_RESOURCES_STRINGS_H
#define TGASEQ_RESOURCES_STRINGS_H

#include "platform/platform.h"
#include "resources/string_ids.h"

constexpr UINT IDS_STREAMNAME = TGASEQ_IDS_STREAMNAME;
constexpr UINT IDS_FILETYPE = TGASEQ_IDS_FILETYPE;

// The module's instance: its string table.
extern const MODULEINSTANCE g_ModuleInstance;

// The instance the display texts are loaded from, recorded when the module
// loads: g_ModuleInstance for the .so, the DLL's own module handle on Windows.
extern HINSTANCE g_hInstance;

#endif  // TGASEQ_RESOURCES_STRINGS_H
