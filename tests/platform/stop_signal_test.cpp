// The stop signal's promise on both halves: each stop request the system can make sets the
// flag, and a reader of the output that goes away does not end the program.
#include "platform/stop_signal.h"

#include <gtest/gtest.h>

#include "tests/platform/probe.h"
#include "tests/support/eventually.h"

namespace {

// Handlers stay installed for the rest of the process, so every test shares one flag.
std::atomic<bool> stopRequested{false};

TEST(StopSignal, EveryStopRequestSetsTheFlag) {
    os::installStopHandlers(&stopRequested);
    for (const probe::StopRequest& request : probe::stopRequests()) {
        SCOPED_TRACE(request.name);
        stopRequested = false;
        ASSERT_TRUE(request.send());
        // Windows runs a console handler on a thread of its own.
        EXPECT_TRUE(eventually([] { return stopRequested.load(); }, 5000));
    }
}

TEST(StopSignal, AClosedOutputFailsTheWriteAndEndsNothing) {
    os::installStopHandlers(&stopRequested);
    stopRequested = false;
    EXPECT_TRUE(probe::writeToClosedPipeFails());
    EXPECT_FALSE(stopRequested.load());
}

}  // namespace
