// counts.cpp: the module-wide reference and lock counts of both forms.
#include "module/counts.h"

std::atomic<REFCOUNT> g_cRefs{0};
std::atomic<REFCOUNT> g_cServerLocks{0};

void UnlockServer() {
    REFCOUNT cLocks = g_cServerLocks.load();
    while (cLocks != 0 && !g_cServerLocks.compare_exchange_weak(cLocks, cLocks - 1)) {
    }
}

bool IsModuleInUse() { return g_cServerLocks.load() != 0 || g_cRefs.load() != 0; }
