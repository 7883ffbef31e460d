// stubs.cpp: operations not built yet answer AVIERR_UNSUPPORTED.
#include "module/cavifile.h"

