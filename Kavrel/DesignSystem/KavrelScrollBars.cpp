#include "Kavrel/DesignSystem/KavrelScrollBars.hpp"

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QObject>
#include <QScrollBar>

namespace kavrel::KavrelScrollBars {
namespace {

QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// A thin bar on a clear track: the handle in the tertiary text colour, a little stronger while
// pressed. Style sheets hold resolved colours, so the bar is styled again when the appearance
// changes.
void styleBar(QScrollBar* bar) {
    const QString handle = rgba(KavrelColor::textTertiary.color());
    const QString pressed = rgba(KavrelColor::textSecondary.color());
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0 2px 2px 2px; }"
        "QScrollBar::handle { background: %1; border-radius: 4px; }"
        "QScrollBar::handle:vertical { min-height: 28px; }"
        "QScrollBar::handle:horizontal { min-width: 28px; }"
        "QScrollBar::handle:pressed { background: %2; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                           .arg(handle, pressed));
}

/// Styles a bar the first time it shows. A style sheet costs a parse and a style of the bar's
/// own, and many bars never show: the horizontal bar of a column, the bar of a page that fits.
/// The bar is styled in its show event, before it is ever painted.
class StyleOnFirstShow final : public QObject {
    Q_OBJECT
public:
    explicit StyleOnFirstShow(QScrollBar* bar) : QObject(bar), bar_(bar) { bar->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && event->type() == QEvent::Show) {
            bar_->removeEventFilter(this);
            styleBar(bar_);
            deleteLater();
        }
        return false;
    }

private:
    QScrollBar* bar_;
};

}  // namespace

void apply(QAbstractScrollArea* area) {
    for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        if (bar->isVisible()) {
            styleBar(bar);
        } else {
            new StyleOnFirstShow(bar);
        }
    }
    // A bar not yet styled takes the appearance of the moment it first shows.
    QObject::connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, area, [area] {
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            if (!bar->styleSheet().isEmpty()) styleBar(bar);
        }
    });
}

}  // namespace kavrel::KavrelScrollBars

#include "KavrelScrollBars.moc"
