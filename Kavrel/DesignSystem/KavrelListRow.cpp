/*
 * Builds one row from a Content value: the constructor lays the given parts out from leading to
 * trailing and keeps only what later calls need. The action decides how the row behaves: without
 * one it takes no focus, hands out an empty hit shape and paints no hover tint. Painting covers
 * just the background, since the texts, the mark and the given views are child widgets.
 */
#include "Kavrel/DesignSystem/KavrelListRow.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {

// Only the action is moved out of content, so the code below tests action_; the other fields of
// content stay readable.
KavrelListRow::KavrelListRow(Content content, QWidget* parent)
    : KavrelPressable(parent), action_(std::move(content.action)), selected_(content.selected),
      title_(new KavrelLabel(content.title, KavrelTextStyle::body,
                             content.destructive ? KavrelColor::textDanger : KavrelColor::textPrimary)) {
    setAccessibleName(content.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (!action_) setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(12);
    if (content.leading) row->addWidget(content.leading, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // This stretch and the one at the end share spare height, which keeps the texts centred in a
    // taller row.
    texts->addStretch();
    texts->addWidget(title_);
    if (content.subtitle) {
        auto* subtitle = new KavrelLabel(*content.subtitle, KavrelTextStyle::subtext, KavrelColor::textSecondary);
        subtitle->setWrapping(true);
        texts->addWidget(subtitle);
    }
    texts->addStretch();
    row->addLayout(texts, 1);

    if (content.value) {
        row->addWidget(new KavrelLabel(*content.value, KavrelTextStyle::caption, KavrelColor::textSecondary), 0,
                       Qt::AlignVCenter);
    }
    if (content.trailing) row->addWidget(content.trailing, 0, Qt::AlignVCenter);
    // The check wins when a chevron is asked for too; with neither, mark_ stays null and endMark
    // gives nullopt.
    if (content.selected) mark_ = new KavrelIcon(Lucide::check, 20, KavrelColor::textPrimary);
    else if (content.chevron) mark_ = new KavrelIcon(Lucide::chevronRight, 20, KavrelColor::textTertiary);
    if (mark_) row->addWidget(mark_, 0, Qt::AlignVCenter);

    // Has to run after the layouts are filled, as only then are the parts children of the row.
    // Labels and the mark let presses through to the row; the given leading and trailing views
    // keep theirs.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child != content.trailing && child != content.leading) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setMinimumHeight(52);
}

std::optional<Lucide> KavrelListRow::endMark() const {
    if (!mark_) return std::nullopt;
    return mark_->icon();
}

QSize KavrelListRow::sizeHint() const {
    // Same floor as the minimum height: a hint of 40 becomes 52, one of 70 stays.
    QSize hint = KavrelPressable::sizeHint();
    hint.setHeight(std::max(hint.height(), 52));
    return hint;
}

QPainterPath KavrelListRow::hitShape() const {
    if (!action_) return {};
    return KavrelPressable::hitShape();
}

KavrelFocusRing::Outline KavrelListRow::focusOutline() const {
    // The row fills its group: no room outside, so the ring runs inside its edge.
    return {KavrelSurface::rowShape(this), true};
}

void KavrelListRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inside a group the background follows the group's rounded corners.
    const QPainterPath groupShape = KavrelSurface::enclosingShape(this);
    // Clipping to an empty shape would hide the background altogether.
    if (!groupShape.isEmpty()) painter.setClipPath(groupShape);
    if (selected_) {
        painter.fillRect(rect(), KavrelColor::selected.color());
    } else if (action_ && hoverAmount() > 0) {
        painter.fillRect(rect(), hoverTint(KavrelColor::pressed));
    }
}

}  // namespace kavrel
