// faults.cpp: the counters behind the fault seams; built into test builds only.
#include "platform/faults.h"

#ifdef TGASEQ_FAULT_SEAMS

namespace {
struct FAULTPLAN {
    LONG lSeen;     // operations of this kind since arming
    LONG lNth;      // the operation that fails; 0 when disarmed
    LONG lShortBy;  // 0: fail; else move this many fewer bytes
};
thread_local FAULTPLAN g_plans[FAULT_KINDS];
thread_local bool g_fUnnamedFilesOffered = true;
}  // namespace

void OfferUnnamedFiles(bool fOffered) { g_fUnnamedFilesOffered = fOffered; }
bool AreUnnamedFilesOffered() { return g_fUnnamedFilesOffered; }

void ArmFault(FAULTKIND kind, LONG nth, LONG lShortBy) {
    g_plans[kind] = FAULTPLAN{0, nth, lShortBy};
}

void DisarmFaults() {
    for (FAULTPLAN& plan : g_plans) plan = FAULTPLAN{};
}

LONG CountFaultPoints(FAULTKIND kind) { return g_plans[kind].lSeen; }

bool TakeFault(FAULTKIND kind, LONG* pcb) {
    FAULTPLAN& plan = g_plans[kind];
    ++plan.lSeen;
    if (plan.lNth == 0 || plan.lSeen != plan.lNth) return false;
    plan.lNth = 0;
    if (plan.lShortBy == 0 || pcb == nullptr) return true;
    *pcb = *pcb > plan.lShortBy ? *pcb - plan.lShortBy : 0;
    return false;
}

#endif
