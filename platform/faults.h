// faults.h: fault injection seams of the platform layer. In test builds
// (TGASEQ_FAULT_SEAMS) a test arms the Nth memory request, read, write, seek,
// flush or file creation to fail or to move fewer bytes, and can take unnamed
// files away from the file system; in the shipped module the seams are gone.
#ifndef TGASEQ_PLATFORM_FAULTS_H
#define TGASEQ_PLATFORM_FAULTS_H

#include "tgaseq/tgaseq.h"

// FAULT_CREATE: making a new file, or giving it its name, fails as on a full
// file system.
enum FAULTKIND { FAULT_MEMORY, FAULT_READ, FAULT_WRITE, FAULT_SEEK, FAULT_FLUSH, FAULT_CREATE, FAULT_KINDS };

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

// While off, the platform behaves as on a file system without unnamed files
// (O_TMPFILE) and makes its new files under a temporary name. On by default.
void OfferUnnamedFiles(bool fOffered);
bool AreUnnamedFilesOffered();

#else

inline bool TakeFault(FAULTKIND, LONG* = nullptr) { return false; }
inline bool AreUnnamedFilesOffered() { return true; }

#endif

#endif  // TGASEQ_PLATFORM_FAULTS_H
