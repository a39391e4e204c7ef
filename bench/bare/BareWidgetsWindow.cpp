// The start benchmark's yardstick: the smallest Qt Widgets program with a window of the main
// window's size, linked against nothing but Qt Widgets, measured at the same point as the app.
//
//   BareWidgetsWindow [--exit-at-frame]

#include "bench/FirstFrameProbe.hpp"

#include <QApplication>
#include <QWidget>

#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool exitAtFrame = argc >= 2 && std::string(argv[1]) == "--exit-at-frame";
    QWidget window;
    window.setMinimumSize(980, 660);
    window.resize(1100, 720);
    kavrel::bench::FirstFrameProbe probe(&window, exitAtFrame);
    window.show();
    return QApplication::exec();
}
