#pragma once

#include "tests/KavrelCore/Coordinator/CoordinatorHarness.hpp"

#include <gtest/gtest.h>

namespace kavrel::test {

/// Records `chunks` chunks, stops, confirms the speakers and sends the share review; how the
/// finalise ends is up to the test.
inline void recordAndSend(CoordinatorHarness& h, int chunks) {
    h.startRecording();
    h.recordChunks(chunks);
    h.coordinator->stopTapped();
    h.coordinator->stopConfirmed();
    ASSERT_TRUE(h.reachesPhase(RecordingPhase::speakerReview));
    h.coordinator->confirmSpeakers();
    auto submitted = h.inBackground([&] { return h.coordinator->submitShare(true); });
    ASSERT_TRUE(h.driveUntil([&] { return CoordinatorHarness::isReady(submitted); }));
}

}  // namespace kavrel::test
