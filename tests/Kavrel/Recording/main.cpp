#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Offscreen and without animations, so every state lands at once.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KAVREL_REDUCE_MOTION", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
