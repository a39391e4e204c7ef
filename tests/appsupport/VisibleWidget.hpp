#pragma once

#include <QString>
#include <QWidget>

namespace kavrel::test {

/// The visible widget of that name below `root`: a screen that was just replaced lingers,
/// hidden, until the event loop deletes it.
template <typename T>
T* findVisible(QWidget& root, const char* name) {
    for (T* widget : root.findChildren<T*>(QString::fromLatin1(name)))
        if (widget->isVisible()) return widget;
    return nullptr;
}

}  // namespace kavrel::test
