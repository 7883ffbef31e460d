// instance_win32.cpp: the module instance of the Windows form: the DLL's own
// module handle, whose string resources (tgaseq.rc) hold the display texts.
#include "avifile/series.h"
#include "resources/strings.h"

HINSTANCE g_hInstance = nullptr;

void RecordModuleInstance(void* hModule) { g_hInstance = static_cast<HINSTANCE>(hModule); }
