#pragma once

#include <QWidget>

namespace kavrel {

/// The accent-coloured dot in front of a list item.
class BulletDot final : public QWidget {
    Q_OBJECT
public:
    explicit BulletDot(int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kavrel
