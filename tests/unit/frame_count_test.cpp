// frame_count_test.cpp: the frame count when the listing cannot keep what it
// finds: the names it lacks are asked about one by one, and the count stands.
#include <gtest/gtest.h>

#include "avifile/frame_count.h"
#include "host/series_fixture.h"
#include "platform/faults.h"

namespace {

TEST(FrameCountUnit, CountStandsWhenTheListingRunsOutOfMemory) {
    TempFolder dir;
    for (int n = 0; n < 3000; ++n) tgatest::WriteFileBytes(dir.File(NumberedName("F", 4, n, ".TGA")), tgatest::Bytes{1});
    HANDLERSTATE state;
    ClearHandlerState(&state, nullptr);
    ASSERT_TRUE(ParseSequenceName(dir.File("F0000.TGA").c_str(), &state.achTemplate, &state.lFirstFrame,
                                  &state.lMaxFrame));
    DisarmFaults();
    EXPECT_EQ(CountFrames(state), 3000u);
    // The numbers' block is asked for, then grown twice (1024, 2048, 4096).
    EXPECT_EQ(CountFaultPoints(FAULT_MEMORY), 3);
    for (LONG nth = 1; nth <= 3; ++nth) {
        ArmFault(FAULT_MEMORY, nth);
        EXPECT_EQ(CountFrames(state), 3000u) << "memory request " << nth << " failing";
        EXPECT_EQ(CountFaultPoints(FAULT_MEMORY), nth);
    }
    DisarmFaults();
}

}  // namespace
