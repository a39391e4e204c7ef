#pragma once

#include <QWidget>

namespace kavrel {

/// The 1-point `hairline` separator, as wide as its container.
class V7Hairline final : public QWidget {
    Q_OBJECT
public:
    explicit V7Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kavrel
