#include "SingleInstancePeer.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    // The single-instance tests start this program again as the other process.
    if (argc >= 2 && std::strcmp(argv[1], kavrel::test::singleInstancePeerFlag) == 0) {
        return kavrel::test::runSingleInstancePeer(argc, argv);
    }
    // Widget tests run on the offscreen platform without animations, so every state change
    // lands at once; the tests that need motion turn it back on by hand.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KAVREL_REDUCE_MOTION", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
