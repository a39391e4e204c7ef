/*
 * Draws a row of capsule buttons and keeps one value selected. A click first runs setSelection(),
 * which updates selection_ and the state of the options, and then the select callback, so the
 * callback already finds the new selection in place. Calling setSelection() from code does the
 * same without the callback. An option measures and paints itself with the same formats and
 * insets; the two have to stay in step or the text no longer fits its capsule.
 */
#include "Kavrel/Features/Templates/BuilderSegmentRow.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

namespace kavrel {

// One capsule. It has a second line only in the tall form and when the option has a sub; that one
// test, showsSub(), steers the size policy, the size hints and the painting. Q_OBJECT on a class
// in a source file needs the .moc include at the end.
class BuilderSegmentRow::Option final : public KavrelPressable {
    Q_OBJECT
public:
    Option(SegmentOption option, bool tall) : option_(std::move(option)), tall_(tall) {
        setAccessibleName(option_.label);
        setObjectName(QStringLiteral("segment-") + QString::fromStdString(option_.value));
        setFocusPolicy(Qt::TabFocus);
        // A second line wraps within the option's share of the row rather than being cut off.
        QSizePolicy policy(QSizePolicy::Expanding, showsSub() ? QSizePolicy::Preferred : QSizePolicy::Fixed);
        policy.setHeightForWidth(showsSub());
        setSizePolicy(policy);
    }

    const std::string& value() const { return option_.value; }
    void setSelected(bool selected) {
        if (selected == selected_) return;
        selected_ = selected;
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        // The selected label is bolder.
        updateGeometry();
        update();
    }
    bool isSelected() const { return selected_; }

    // The unwrapped size: the widest line plus 16, for the inset of 8 on the left and right. A
    // second line adds its own height and the gap of 2.
    QSize sizeHint() const override {
        double w = KavrelTextPainter::width(option_.label, labelFormat());
        double h = KavrelTextPainter::lineHeight(labelFormat());
        if (showsSub()) {
            w = std::max(w, KavrelTextPainter::width(*option_.sub, subFormat()));
            h += 2 + KavrelTextPainter::lineHeight(subFormat());
        }
        return QSize(int(std::ceil(w + 16)), int(std::ceil(h + 2 * verticalInset())));
    }
    // A width of 24 lets the layout squeeze an option below the width of its text; the height
    // stays that of the unwrapped lines.
    QSize minimumSizeHint() const override { return QSize(24, sizeHint().height()); }
    bool hasHeightForWidth() const override { return showsSub(); }
    // Must mirror paintEvent(): at width 100 the second line wraps into 100 - 16 = 84, and the
    // inset of 9 above and below adds 18 to the content height.
    int heightForWidth(int width) const override {
        if (!showsSub()) return sizeHint().height();
        return int(std::ceil(contentHeight(width - 16) + 2 * verticalInset()));
    }

protected:
    QPainterPath hitShape() const override { return KavrelShapes::capsule(rect()); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(hitShape(), (selected_ ? KavrelColor::controlAccent : KavrelColor::grouped).color());
        const QColor text = (selected_ ? KavrelColor::textOnAccent : KavrelColor::textPrimary).color();
        const QRectF inner = QRectF(rect()).adjusted(8, verticalInset(), -8, -verticalInset());
        const double labelHeight = KavrelTextPainter::lineHeight(labelFormat());
        if (!showsSub()) {
            KavrelTextPainter::drawLine(painter, inner, option_.label, labelFormat(), text, Qt::AlignHCenter);
            return;
        }
        // The two lines as one block, centred in the height the row gives every option.
        const double top = inner.top() + std::max(0.0, (inner.height() - contentHeight(inner.width())) / 2);
        KavrelTextPainter::drawLine(painter, QRectF(inner.left(), top, inner.width(), labelHeight), option_.label,
                                    labelFormat(), text, Qt::AlignHCenter);
        const KavrelColor textColor = selected_ ? KavrelColor::textOnAccent : KavrelColor::textPrimary;
        // Set after the label is drawn, so that only the second line is faded.
        painter.setOpacity(selected_ ? 0.8 : 0.65);
        KavrelTextPainter::drawWrapped(painter,
                                       QRectF(inner.left(), top + labelHeight + 2, inner.width(),
                                              inner.bottom() - top - labelHeight - 2),
                                       {{*option_.sub, textColor}}, subFormat(), Qt::AlignHCenter);
    }

private:
    bool showsSub() const { return tall_ && option_.sub.has_value(); }
    /// The label's line and the second line wrapped into `width`, 2 apart.
    double contentHeight(double width) const {
        // Dereferences option_.sub, so it may only be called when showsSub() holds.
        return KavrelTextPainter::lineHeight(labelFormat()) + 2 +
               KavrelTextPainter::wrappedHeight({{*option_.sub, KavrelColor::textPrimary}}, subFormat(), width);
    }
    double verticalInset() const { return tall_ ? 9 : 7; }
    KavrelTextFormat labelFormat() const { return KavrelTextFormat::inter(12, selected_ ? 600 : 500); }
    static KavrelTextFormat subFormat() { return KavrelTextFormat::inter(10, 400); }

    SegmentOption option_;
    bool tall_;
    bool selected_ = false;
};

BuilderSegmentRow::BuilderSegmentRow(std::vector<SegmentOption> options, std::string selection, bool tall,
                                     std::function<void(const std::string&)> select, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (auto& option : options) {
        auto* button = new Option(std::move(option), tall);
        // Clicking the option that is already selected still calls select, although setSelection()
        // then changes nothing.
        connect(button, &QAbstractButton::clicked, this, [this, button, select] {
            setSelection(button->value());
            if (select) select(button->value());
        });
        row->addWidget(button, 1);
        buttons_.push_back(button);
    }
    // The options are marked directly, because selection_ already holds the value and
    // setSelection() would return early.
    for (Option* button : buttons_) button->setSelected(button->value() == selection_);
}

void BuilderSegmentRow::setSelection(const std::string& value) {
    if (value == selection_) return;
    selection_ = value;
    for (Option* button : buttons_) button->setSelected(button->value() == value);
}

// When several options share a value, the first one is returned, though all of them show as
// selected.
QWidget* BuilderSegmentRow::optionButton(const std::string& value) const {
    for (Option* button : buttons_)
        if (button->value() == value) return button;
    return nullptr;
}

}  // namespace kavrel

#include "BuilderSegmentRow.moc"
