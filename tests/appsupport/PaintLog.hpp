#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace kavrel::test {

/// Counts the paints of every widget while it lives and gathers what they painted, in their
/// window's coordinates.
class PaintLog final : public QObject {
    Q_OBJECT
public:
    PaintLog() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintLog() override { QCoreApplication::instance()->removeEventFilter(this); }

    int paints(const QWidget* widget) const { return paints_.value(widget, 0); }
    /// The widgets painted, each once.
    QList<const QWidget*> painted() const { return paints_.keys(); }
    /// Everything painted in `window`.
    QRegion region(const QWidget* window) const { return regions_.value(window); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const auto* widget = static_cast<QWidget*>(watched);
            ++paints_[widget];
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            regions_[widget->window()] += region.translated(widget->mapTo(widget->window(), QPoint(0, 0)));
        }
        return false;
    }

private:
    QHash<const QWidget*, int> paints_;
    QHash<const QWidget*, QRegion> regions_;
};

}  // namespace kavrel::test
