#pragma once

#include <QWidget>

namespace kavrel {

/// A number on a small rounded square, for numbered points.
class NumberBox final : public QWidget {
    Q_OBJECT
public:
    explicit NumberBox(int number, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
};

}  // namespace kavrel
