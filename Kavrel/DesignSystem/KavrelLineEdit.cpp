#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>

namespace kavrel {

KavrelLineEdit::KavrelLineEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(KavrelTextFormat::of(KavrelTextStyle::bodyStrong).font());
    setTextMargins(0, 0, 0, 0);
    applyColours();
    connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, this, [this] { applyColours(); });
    // Text set by the program puts the cursor, and so the view, at its end.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!hasFocus() && !typing_ && !QApplication::activePopupWidget()) setCursorPosition(0);
    });
}

void KavrelLineEdit::keyPressEvent(QKeyEvent* event) {
    typing_ = true;
    QPointer<KavrelLineEdit> self(this);  // the owner's answer to Return may remove the field
    QLineEdit::keyPressEvent(event);
    if (self) typing_ = false;
}

void KavrelLineEdit::inputMethodEvent(QInputMethodEvent* event) {
    typing_ = true;
    QLineEdit::inputMethodEvent(event);
    typing_ = false;
}

void KavrelLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A window or a menu taking the focus for a moment leaves the editing where it was.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        setCursorPosition(0);
    }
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
