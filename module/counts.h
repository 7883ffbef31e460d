// counts.h: the module-wide counts both forms keep (references to handler
// objects, server locks) and what DllCanUnloadNow reads from them. Fixed-width
// types only, so that either form's faces can include it.
#ifndef TGASEQ_MODULE_COUNTS_H
#define TGASEQ_MODULE_COUNTS_H

#include <atomic>
#include <cstdint>

// A reference or lock count: 64 bits, so that no reachable number of AddRef or
// LockServer calls wraps it back to 0. Counts are not part of the binary
// interface; AddRef and Release report them cut to a ULONG.
typedef std::uint64_t REFCOUNT;

// Module-wide counts read by the unload check. Atomic so that hosts may use
// separate handler objects from separate threads.
extern std::atomic<REFCOUNT> g_cRefs;
extern std::atomic<REFCOUNT> g_cServerLocks;

// The count as AddRef and Release report it: a ULONG that stops at its largest value.
inline std::uint32_t ReportedCount(REFCOUNT cRefs) {
    return cRefs > 0xFFFFFFFFu ? std::uint32_t(0xFFFFFFFFu) : std::uint32_t(cRefs);
}

// LockServer(FALSE): one lock fewer, never below none.
void UnlockServer();

// Whether a reference to a handler object or a server lock is outstanding.
bool IsModuleInUse();

#endif  // TGASEQ_MODULE_COUNTS_H
