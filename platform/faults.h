// faults.h: fault injection seams of the platform layer. In test builds
// (TGASEQ_FAULT_SEAMS) a test arms the Nth memory request, read, write, seek or
// flush to fail or to move fewer bytes; in the shipped module the seams are gone.
#ifndef TGASEQ_PLATFORM_FAULTS_H
#define TGASEQ_PLATFORM_FAULTS_H

#include "tgaseq/tgaseq.h"

enum FAULTKIND { FAULT_MEMORY, FAULT_READ, FAULT_WRITE, FAULT_SEEK, FAULT_FLUSH, FAULT_KINDS };

#ifdef TGASEQ_FAULT_SEAMS

// Arms the nth operation (1-based, counted from this call) of a kind. With
// lShortBy 0 it fails outright; otherwise a read or write moves lShortBy fewer
// bytes (at least none). The seam fires once, then the kind is disarmed.
void ArmFault(FAULTKIND kind, LONG nth, LONG lShortBy = 0);
void DisarmFaults();
// Operations of a kind seen since the last arm or disarm.
LONG CountFaultPoints(FAULTKIND kind);
// Called by the platform before an operation. Returns true when it must fail;
// may lower *pcb for a short read or write.
bool TakeFault(FAULTKIND kind, LONG* pcb = nullptr);

#else

inline bool TakeFault(FAULTKIND, LONG* = nullptr) { return false; }

#endif

#endif  // TGASEQ_PLATFORM_FAULTS_H
