/*
 * Builds a row that is one checkable button holding a label and a radio mark, and paints its
 * background itself. The button's checked flag is the single record of what is selected:
 * setSelected writes it and passes it on to the mark, and the painting reads it back.
 */
#include "Kavrel/Features/Settings/SettingsRadioRow.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelRadioMark.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace kavrel {

SettingsRadioRow::SettingsRadioRow(const QString& title, bool isSelected, bool blush, std::function<void()> action,
                                   QWidget* parent)
    : KavrelPressable(parent), blush_(blush), mark_(new KavrelRadioMark(isSelected)) {
    setCheckable(true);
    setChecked(isSelected);
    setAccessibleName(title);
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(12);
    auto* label = new KavrelLabel(title, KavrelTextStyle::body, KavrelColor::textPrimary);
    // Both children let mouse events through, so a press on the text or on the mark reaches the
    // row and counts as its click.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void SettingsRadioRow::setSelected(bool selected) {
    // setChecked does not emit clicked, so showing a selection from here does not run the action.
    setChecked(selected);
    mark_->setSelected(selected);
    update();
}

KavrelColor SettingsRadioRow::background() const {
    if (isSelected()) return blush_ ? KavrelColor::dangerSubtle : KavrelColor::selected;
    return hovering() ? KavrelColor::pressed : KavrelColor::clear;
}

KavrelFocusRing::Outline SettingsRadioRow::focusOutline() const {
    // The row fills its group: the ring runs inside its edge.
    return {KavrelSurface::rowShape(this), true};
}

QSize SettingsRadioRow::sizeHint() const { return {240, 52}; }

void SettingsRadioRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inside a list group the first and last rows follow its rounded corners.
    const QPainterPath shape = KavrelSurface::enclosingShape(this);
    // An empty shape stands for no outline to follow. It must not become the clip path, or nothing
    // of the fill would be painted.
    if (!shape.isEmpty()) painter.setClipPath(shape);
    // The hover tint comes and goes over 0.12 s; a selected row shows its own colour.
    painter.fillRect(rect(), isSelected() ? background().color() : hoverTint(KavrelColor::pressed));
}

}  // namespace kavrel
