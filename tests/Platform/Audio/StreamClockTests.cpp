// A stream's time by the sound server's readings of its timing, fed with readings PipeWire's
// server gave for a microphone and an output's monitor recorded together, once a second, on a
// loaded machine: each stream's readings fall into clusters up to a quantum of the server's graph
// apart (11 and 31 ms), and 14 s in both stepped 41 ms later together (a pause of the graph).
#include "Platform/Audio/StreamClock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kavrel;

namespace {

constexpr int clockRate = 48000;

// When frame 0 was recorded by each reading, in milliseconds after some moment.
const std::vector<double> microphoneReadings = {
    787.6, 798.3, 787.4, 798.8, 797.3, 797.7, 786.4, 784.7, 798.2, 797.2, 787.7, 787.6, 798.5, 798.8, 843.5, 839.9,
    828.2, 828.3, 842.4, 843.1, 829.8, 829.1, 840.1, 839.7, 827.8, 827.1, 848.5, 833.3, 839.3, 844.2, 830.7, 834.1,
    839.6, 827.4, 839.3, 839.6, 845.9, 826.3, 845.0, 826.9, 846.3, 850.7, 839.9, 826.9, 835.3, 839.4, 841.8, 827.9,
    830.7, 840.0, 840.1, 836.4, 826.1, 839.4, 839.8, 827.2, 847.5, 841.0, 836.2, 839.4, 839.5, 839.3, 826.6, 829.9};
const std::vector<double> monitorReadings = {
    926.8, 958.1, 926.8, 926.1, 926.2, 957.1, 955.4, 926.3, 925.5, 958.5, 958.2, 926.6, 926.8, 972.0, 967.9, 999.0,
    999.0, 970.4, 971.7, 1000.6, 1001.7, 968.1, 967.7, 998.5, 997.8, 976.6, 1004.2, 967.3, 972.2, 1001.8, 1004.9, 967.7,
    998.1, 967.4, 967.7, 974.9, 996.9, 973.5, 997.6, 974.4, 978.7, 968.3, 997.6, 1006.0, 967.8, 970.7, 998.6, 1001.4,
    968.4, 968.2, 1007.1, 996.8, 967.8, 967.8, 997.9, 975.5, 969.1, 1006.9, 967.4, 967.5, 967.6, 997.3, 1000.6, 967.3};

}  // namespace

// The two placed by these readings stay within a few milliseconds of each other all through,
// across the step they took together and with one odd early reading of one of them.
TEST(StreamClock, TheServersReadingsOfTwoStreamsKeepThemTogetherThroughClustersAndASharedStep) {
    for (const bool oddReading : {false, true}) {
        SCOPED_TRACE(oddReading ? "with one reading 200 ms early" : "as read");
        StreamClock microphone(clockRate);
        StreamClock monitor(clockRate);
        std::vector<double> apart;
        for (std::size_t i = 0; i < microphoneReadings.size(); ++i) {
            const double now = static_cast<double>(i);
            microphone.arrived(clockRate, now);
            monitor.arrived(clockRate, now);
            const double early = oddReading && i == 40 ? 200 : 0;
            microphone.addServerStart(microphoneReadings[i] / 1000);
            monitor.addServerStart((monitorReadings[i] - early) / 1000);
            if (microphone.timed() && monitor.timed()) {
                apart.push_back(monitor.serverTimeOf(0) - microphone.serverTimeOf(0));
            }
        }
        ASSERT_GT(apart.size(), 40u);
        for (const double each : apart) {
            EXPECT_NEAR(each, apart.front(), 0.004);
        }
    }
}
