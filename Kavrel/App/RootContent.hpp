#pragma once

#include <QWidget>

namespace kavrel {

/// What the main window shows until the screens exist: the product name and a line saying the
/// application runs, drawn with the design system's controls.
class RootContent final : public QWidget {
    Q_OBJECT
public:
    explicit RootContent(QWidget* parent = nullptr);
};

}  // namespace kavrel
