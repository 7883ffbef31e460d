// handler_state.cpp: the life of a handler state record, shared by both forms:
// its empty state, and records of their own for objects that hold one by pointer.
#include <cstring>

#include "avifile/series.h"
#include "module/handler_state.h"

void ClearHandlerState(HANDLERSTATE* pState, IUnknown* pUnkOuter) {
    std::memset(static_cast<void*>(pState), 0, sizeof *pState);
    pState->pUnkOuter = pUnkOuter;
    pState->lLoadedFrame = -1;
}

HANDLERSTATE* NewHandlerState() {
    auto* pState = static_cast<HANDLERSTATE*>(LocalAlloc(sizeof(HANDLERSTATE)));
    if (pState != nullptr) ClearHandlerState(pState, nullptr);
    return pState;
}

void DeleteHandlerState(HANDLERSTATE* pState) {
    if (pState == nullptr) return;
    ReleaseHandlerBlocks(pState);
    LocalFree(pState);
}
