// The benchmarks' yardstick: the smallest Qt Widgets program with a window of the main window's
// size, linked against nothing but Qt Widgets, measured at the same point as the app. It runs
// until it is ended (SIGTERM), so it can stand beside the app for a whole measurement.

#include "bench/BenchArguments.hpp"
#include "bench/FirstFrameProbe.hpp"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace {

constexpr const char* usage =
    "usage: BareWidgetsWindow [--exit-at-frame]\n"
    "\n"
    "Shows an empty Qt Widgets window of the main window's size and prints \"frame <monotonic ns>\" at\n"
    "its first painted frame and \"rss <kB>\" three seconds later, then idles until it is ended.\n"
    "  --exit-at-frame   end right after the first frame (for timing the whole process from outside)\n";

void checkArguments(const kavrel::bench::BenchArguments& arguments) {
    arguments.allowAtMost(1);
    if (arguments.count() == 1 && arguments.at(1) != "--exit-at-frame") {
        arguments.fail("unknown option \"" + std::string(arguments.at(1)) + "\"");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before the display is opened when there are no options of Qt's own among them
    // ("-platform …"), which the application takes out of argv.
    const kavrel::bench::BenchArguments given(argc, argv, usage);
    const bool qtOptions = std::any_of(argv + 1, argv + argc, [](const char* a) { return a[0] == '-' && a[1] != '-'; });
    if (!qtOptions) checkArguments(given);
    QApplication app(argc, argv);
    const kavrel::bench::BenchArguments arguments(argc, argv, usage);
    checkArguments(arguments);
    const bool exitAtFrame = arguments.count() == 1;
    QWidget window;
    window.setMinimumSize(980, 660);
    window.resize(1100, 720);
    kavrel::bench::FirstFrameProbe probe(&window, exitAtFrame);
    window.show();
    return QApplication::exec();
}
