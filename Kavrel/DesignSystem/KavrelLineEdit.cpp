#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

namespace kavrel {

KavrelLineEdit::KavrelLineEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(KavrelTextFormat::of(KavrelTextStyle::bodyStrong).font());
    setTextMargins(0, 0, 0, 0);
    applyColours();
    connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, this, [this] { applyColours(); });
}

void KavrelLineEdit::applyColours() {
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Text, KavrelColor::textPrimary.color());
    p.setColor(QPalette::PlaceholderText, KavrelColor::textTertiary.color());
    p.setColor(QPalette::Highlight, KavrelColor::controlAccent.color());
    p.setColor(QPalette::HighlightedText, KavrelColor::textOnAccent.color());
    setPalette(p);
}

}  // namespace kavrel
