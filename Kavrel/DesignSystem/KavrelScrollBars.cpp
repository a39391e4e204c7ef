#include "Kavrel/DesignSystem/KavrelScrollBars.hpp"

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QAbstractScrollArea>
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

}  // namespace

void apply(QAbstractScrollArea* area) {
    auto restyle = [area] {
        styleBar(area->verticalScrollBar());
        styleBar(area->horizontalScrollBar());
    };
    restyle();
    QObject::connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, area, restyle);
}

}  // namespace kavrel::KavrelScrollBars
