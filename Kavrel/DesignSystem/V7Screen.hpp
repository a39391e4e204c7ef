#pragma once

#include <QWidget>

namespace kavrel {

class KavrelScrollArea;

/// The page frame of the recording flow's full-window screens: one vertically scrolling column
/// on the canvas, at most max(`maxWidth`, 448) points wide and centred, with the screen's
/// buttons either docked in a bar under the scrolling area or following the content (pushed to
/// the bottom of the visible area when the content is short).
class V7Screen final : public QWidget {
    Q_OBJECT
public:
    V7Screen(double maxWidth, bool dockCTA, QWidget* content, QWidget* cta, QWidget* parent = nullptr);

    double columnMaxWidth() const { return columnWidth_; }
    KavrelScrollArea* scrollArea() const { return scroll_; }
    QWidget* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double columnWidth_;
    KavrelScrollArea* scroll_;
    QWidget* column_;
};

}  // namespace kavrel
