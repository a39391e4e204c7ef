/*
 * Opens and closes a content widget by changing the height it reports to the surrounding layout.
 * setOpen starts a tween between 0 and 1, and each step reaches opennessChanged, which makes the
 * layout measure again. The content stays laid out at its full natural height, and the edge of
 * this parent widget cuts it off.
 */
#include "Kavrel/Features/Shared/DisclosureClip.hpp"

#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QEvent>
#include <cmath>

namespace kavrel {

DisclosureClip::DisclosureClip(QWidget* content, bool open, QWidget* parent)
    : QWidget(parent), content_(content), open_(open), tween_(new KavrelTween(this, open ? 1 : 0)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    content_->setParent(this);
    content_->installEventFilter(this);
    tween_->onChange([this](double) { opennessChanged(); });
    setVisible(open);
}

double DisclosureClip::openness() const { return tween_->value(); }

void DisclosureClip::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    if (open) show();
    tween_->animateTo(open ? 1 : 0, durationMs, KavrelMotion::entrance());
    opennessChanged();
}

int DisclosureClip::naturalHeight(int width) const {
    const int forWidth = content_->hasHeightForWidth() ? content_->heightForWidth(width) : -1;
    return forWidth >= 0 ? forWidth : content_->sizeHint().height();
}

int DisclosureClip::heightForWidth(int width) const {
    // With openness 0.25 and a natural height of 90, 22.5 rounds to 23.
    return int(std::lround(openness() * naturalHeight(width)));
}

QSize DisclosureClip::sizeHint() const {
    const int width = content_->sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize DisclosureClip::minimumSizeHint() const { return {content_->minimumSizeHint().width(), 0}; }

void DisclosureClip::opennessChanged() {
    // Openness is also 0 when opening begins, so without the check on open_ the widget would hide
    // again at once.
    if (!open_ && openness() <= 0) hide();
    updateGeometry();
}

void DisclosureClip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    content_->setGeometry(0, 0, width(), naturalHeight(width()));
}

bool DisclosureClip::eventFilter(QObject* watched, QEvent* event) {
    // The content's own layout changed (a line came or went): take its new height.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        // The clip's own size may stay the same here, so resizeEvent cannot be relied on to resize
        // the content.
        content_->setGeometry(0, 0, width(), naturalHeight(width()));
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kavrel
