/*
 * Dresses a QMenu through a style sheet filled with palette colours. The constructor prepares the
 * window and the font, then applies the sheet, which is built afresh on each appearance change.
 * Titles are not escaped on their own: callers run them through plainTitle before adding an entry.
 */
#include "Kavrel/DesignSystem/KavrelMenu.hpp"

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

namespace kavrel {
namespace {

// Alpha is written from 0 to 255 like the other channels: opaque red becomes rgba(255,0,0,255).
QString rgba(const KavrelColor& colour) {
    const QColor c = colour.color();
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

KavrelMenu::KavrelMenu(QWidget* parent) : QMenu(parent) {
    // The rounded panel needs a see-through window around its corners.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600).font());
    applyLook();
    connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, this, [this] { applyLook(); });
}

QString KavrelMenu::plainTitle(const QString& text) {
    QString escaped = text;
    // A menu draws a doubled ampersand as a single one, so "A & B" has to be passed as "A && B".
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // A tab would start the shortcut column.
    escaped.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return escaped;
}

// The order of the colours must match %1 to %5; %2 serves both the border and the separator.
void KavrelMenu::applyLook() {
    // Style sheets hold resolved colours, so the menu is styled again when the appearance changes.
    setStyleSheet(QStringLiteral(
                      "QMenu { background: %1; border: 1px solid %2; border-radius: 14px; padding: 6px; }"
                      "QMenu::item { color: %3; background: transparent; padding: 9px 16px; border-radius: 9px; }"
                      "QMenu::item:selected { background: %4; }"
                      "QMenu::item:disabled { color: %5; }"
                      "QMenu::separator { height: 1px; background: %2; margin: 5px 10px; }")
                      .arg(rgba(KavrelColor::card), rgba(KavrelColor::hairline), rgba(KavrelColor::textPrimary),
                           rgba(KavrelColor::pressed), rgba(KavrelColor::textDisabled)));
}

}  // namespace kavrel
