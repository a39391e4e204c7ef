#include <QApplication>
#include <QCursor>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

/// Puts back, before each test, what the process shares between tests and a test may move:
/// the pointer, which places popovers and menus and decides what shows as hovered.
class SharedStateReset final : public ::testing::EmptyTestEventListener {
public:
    SharedStateReset() : pointer_(QCursor::pos()) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        if (QCursor::pos() != pointer_) QCursor::setPos(pointer_);
    }

private:
    QPoint pointer_;
};

}  // namespace

// The main of every widget test program that has none of its own.
int main(int argc, char** argv) {
    // Offscreen unless a test run asks for a real display (the X11 panel tests under Xvfb),
    // and without animations, so every state change lands at once; the tests that need
    // motion turn it back on by hand.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("KAVREL_REDUCE_MOTION", "1");
    // The text catalogue keeps its language in the user's preferences: never the real ones.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SharedStateReset);
    return RUN_ALL_TESTS();
}
