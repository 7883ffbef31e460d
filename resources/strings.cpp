// strings.cpp: the module's string table.
#include "resources/strings.h"

namespace {
const STRINGTABLEENTRY g_aStrings[] = {
    {IDS_STREAMNAME, "TGA frames starting with %s"},
    {IDS_FILETYPE, "TGA Sequence"},
};
}  // namespace

const MODULEINSTANCE g_ModuleInstance = {g_aStrings, sizeof g_aStrings / sizeof g_aStrings[0]};
