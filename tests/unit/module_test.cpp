// module_test.cpp: the class factory and the handler object seen from inside:
// the module-wide counts, allocation failures, and the record at creation.
#include <gtest/gtest.h>

#include "module/cavifile.h"
#include "platform/faults.h"

// Exercises the class factory and the handler object through the exported entry points and
// CreateHandlerObject, watching the counters g_cRefs and g_cServerLocks between steps. The fixture
// demands a zero reference count around each test, so a test has to release whatever it made.
// Allocation failures come from an armed fault, and the record is read through the pOwner of an
// interface pointer.
extern "C" HRESULT DLLGETCLASSOBJECT(const GUID* rclsid, const GUID* riid, void** ppv);
extern "C" HRESULT DLLCANUNLOADNOW(void);

namespace {

class Module : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(g_cRefs.load(), 0); }
    void TearDown() override {
        // A fault left armed by a test that stopped early would otherwise strike in a later one.
        DisarmFaults();
        EXPECT_EQ(g_cRefs.load(), 0);
        EXPECT_EQ(DLLCANUNLOADNOW(), S_OK);
    }
};

TEST_F(Module, AllocationFailuresReportOutOfMemoryAndWriteNothing) {
    // The marker is neither null nor a real object, so a failing call that stored null would be
    // caught too.
    void* pv = reinterpret_cast<void*>(0x1);
    ArmFault(FAULT_MEMORY, 1);
    EXPECT_EQ(DLLGETCLASSOBJECT(&CLSID_TGASequence, &IID_IClassFactory, &pv), E_OUTOFMEMORY);
    EXPECT_EQ(pv, reinterpret_cast<void*>(0x1));

    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(DLLGETCLASSOBJECT(&CLSID_TGASequence, &IID_IClassFactory, reinterpret_cast<void**>(&pFactory)), S_OK);
    // The earlier fault struck once and is spent, which is why the factory could be made without
    // disarming; this one hits the first request inside CreateInstance.
    ArmFault(FAULT_MEMORY, 1);
    EXPECT_EQ(pFactory->CreateInstance(nullptr, &IID_IUnknown, &pv), E_OUTOFMEMORY);
    EXPECT_EQ(pv, reinterpret_cast<void*>(0x1));
    // The factory is still held here, so a zero shows that factories are not counted in g_cRefs.
    EXPECT_EQ(g_cRefs.load(), 0);
    EXPECT_EQ(pFactory->Release(), 0u);
}

TEST_F(Module, CountsFollowEveryReference) {
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(CreateHandlerObject(nullptr, &IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(CreateHandlerObject(nullptr, &IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a->AddRef(), 2u);
    // The counter follows references, not objects: one each for a and b, plus the AddRef on a,
    // makes 3.
    EXPECT_EQ(g_cRefs.load(), 3);
    EXPECT_EQ(a->Release(), 1u);
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(g_cRefs.load(), 1);
    EXPECT_EQ(DLLCANUNLOADNOW(), S_FALSE);
    EXPECT_EQ(b->Release(), 0u);

    void* pv = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CreateHandlerObject(nullptr, &IID_IClassFactory, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, reinterpret_cast<void*>(0x1));
}

TEST_F(Module, TheRecordStartsCleared) {
    IUnknown* pUnk = nullptr;
    ASSERT_EQ(CreateHandlerObject(nullptr, &IID_IUnknown, reinterpret_cast<void**>(&pUnk)), S_OK);
    auto* pImpl = static_cast<CAVIFILE::CUNKNOWNIMPL*>(pUnk);
    const HANDLERSTATE& state = pImpl->pOwner->m_State;
    EXPECT_EQ(static_cast<void*>(pImpl), static_cast<void*>(pImpl->pOwner));  // the first face is the object
    EXPECT_EQ(state.pUnkOuter, pUnk);
    EXPECT_EQ(state.lLoadedFrame, -1);
    EXPECT_EQ(state.lpFormat, nullptr);
    EXPECT_EQ(state.lpFrameData, nullptr);
    // ORing the four sizes gives zero only if each of them is zero.
    EXPECT_EQ(state.cbFormat | state.cbFormatAlloc | state.cbFrameData | state.cbFrameDataAlloc, 0);
    EXPECT_EQ(state.fHasStream, 0);
    EXPECT_EQ(state.sinfo.dwLength, 0u);
    EXPECT_EQ(state.finfo.dwLength, 0u);
    EXPECT_EQ(pUnk->Release(), 0u);
}

TEST_F(Module, ReleaseFreesBothBlocks) {
    IUnknown* pUnk = nullptr;
    ASSERT_EQ(CreateHandlerObject(nullptr, &IID_IUnknown, reinterpret_cast<void**>(&pUnk)), S_OK);
    HANDLERSTATE& state = static_cast<CAVIFILE::CUNKNOWNIMPL*>(pUnk)->pOwner->m_State;
    HGLOBAL hFormat = GlobalAlloc(GMEM_MOVEABLE, 1064);
    HGLOBAL hPixels = GlobalAlloc(GMEM_MOVEABLE, 1 << 20);
    // The record receives just the locked pointers, so the release has to work from those and not
    // from the handles.
    state.lpFormat = static_cast<BITMAPINFOHEADER*>(GlobalLock(hFormat));
    state.lpFrameData = static_cast<BYTE*>(GlobalLock(hPixels));
    ReleaseHandlerBlocks(&state);
    EXPECT_EQ(state.lpFormat, nullptr);
    EXPECT_EQ(state.lpFrameData, nullptr);
    EXPECT_EQ(state.lLoadedFrame, -1);
    // Blocks held at the last release go with the object (leak checkers see it).
    state.lpFormat = static_cast<BITMAPINFOHEADER*>(GlobalLock(GlobalAlloc(GMEM_MOVEABLE, 40)));
    EXPECT_EQ(pUnk->Release(), 0u);
}

TEST_F(Module, LockServerCountsLocks) {
    IClassFactory* pFactory = nullptr;
    ASSERT_EQ(DLLGETCLASSOBJECT(&CLSID_TGASequence, &IID_IUnknown, reinterpret_cast<void**>(&pFactory)), S_OK);
    // The argument is a flag, not an amount: 2 adds a single lock.
    EXPECT_EQ(pFactory->LockServer(2), S_OK);
    EXPECT_EQ(g_cServerLocks.load(), 1);
    EXPECT_EQ(pFactory->LockServer(0), S_OK);
    // One unlock more than there were locks leaves the counter at 0 instead of taking it negative.
    EXPECT_EQ(pFactory->LockServer(0), S_OK);
    EXPECT_EQ(g_cServerLocks.load(), 0);
    EXPECT_EQ(pFactory->Release(), 0u);
}

}  // namespace
