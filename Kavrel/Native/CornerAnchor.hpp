#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kavrel {

/// Keeps a child widget in one corner of its parent, `margin` points from both its edges, at
/// its size hint and above its siblings, as the parent changes size or gains children (a
/// screen shown later comes on top otherwise) and as the child's size hint changes. Goes with
/// the child.
class CornerAnchor final : public QObject {
    Q_OBJECT
public:
    CornerAnchor(QWidget* child, Qt::Corner corner, int margin);

    /// Places the child again.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> child_;
    Qt::Corner corner_;
    int margin_;
};

}  // namespace kavrel
