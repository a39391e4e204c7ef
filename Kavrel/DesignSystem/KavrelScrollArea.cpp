#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QScrollBar>

namespace kavrel {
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

KavrelScrollArea::KavrelScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    auto restyle = [this] {
        styleBar(verticalScrollBar());
        styleBar(horizontalScrollBar());
    };
    restyle();
    connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, this, restyle);
}

void KavrelScrollArea::setContent(QWidget* content) {
    content->setAttribute(Qt::WA_TranslucentBackground);
    setWidget(content);
    content->setAutoFillBackground(false);
}

}  // namespace kavrel
