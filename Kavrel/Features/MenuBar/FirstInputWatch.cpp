#include "Kavrel/Features/MenuBar/FirstInputWatch.hpp"

#include <QCoreApplication>
#include <QEvent>

namespace kavrel {

FirstInputWatch::FirstInputWatch(QObject* parent) : QObject(parent) {
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

bool FirstInputWatch::eventFilter(QObject*, QEvent* event) {
    // Only what the window system delivers: an event the app sends itself is no input.
    if (!event->spontaneous()) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            seen_ = true;
            QCoreApplication::instance()->removeEventFilter(this);
            break;
        default: break;
    }
    return false;
}

}  // namespace kavrel
