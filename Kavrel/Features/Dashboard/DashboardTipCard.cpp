/*
 * Shows either a tip or the undo notice that follows closing it, never both at once. Both panels
 * are built once in the constructor; after that refresh() alone decides which one is visible, from
 * the model's tips setting, the tip list and the undo flag. Closing, undoing, the timer and the
 * model's signal change that state and run refresh(), which calls onStateChanged when what is
 * shown has changed. The on/off setting lives in the model, so it outlasts the notice.
 */
#include "Kavrel/Features/Dashboard/DashboardTipCard.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelIconButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"
#include "Kavrel/Features/Dashboard/TipBodyLabel.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrel {

// The model is held by reference, so it must outlive the card. Fixed texts are read from the copy
// here once, while the tip's own text is looked up again at each refresh that shows it.
DashboardTipCard::DashboardTipCard(AppModel& model, ExternalLinkOpener openLink, int undoMs, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("dashboardTipCard"));
    const auto& copy = KavrelCopy::shared();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The tip: a grouped panel inset 4 points in a bordered card.
    card_ = new KavrelSurface(KavrelSurface::Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt});
    card_->setObjectName(QStringLiteral("tipCard"));
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(4, 4, 4, 4);
    auto* inner = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 20, std::nullopt, std::nullopt});
    cardLayout->addWidget(inner);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(16, 16, 16, 16);
    innerLayout->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new KavrelLabel(copy.text("dashboard.tips_label"), KavrelTextStyle::micro,
                                      KavrelColor::textSecondary));
    header->addStretch();
    close_ = new KavrelIconButton(Lucide::x, copy.text("dashboard.tips_close"), 36, KavrelColor::textSecondary,
                                  [this] { closeTip(); });
    close_->setObjectName(QStringLiteral("tipCloseButton"));
    header->addWidget(close_);
    innerLayout->addLayout(header);
    body_ = new TipBodyLabel(std::move(openLink));
    innerLayout->addWidget(body_);
    layout->addWidget(card_);

    // The undo notice.
    notice_ = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 24, KavrelColor::hairline, std::nullopt});
    notice_->setObjectName(QStringLiteral("tipUndoNotice"));
    notice_->setMinimumHeight(52);
    auto* row = new QHBoxLayout(notice_);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(12);
    row->addWidget(new KavrelLabel(copy.text("dashboard.tips_hidden"), KavrelTextStyle::subtext,
                                   KavrelColor::textSecondary));
    row->addStretch();
    undo_ = new KavrelButton(copy.text("dashboard.tips_undo"), SecondaryButtonStyle{});
    undo_->setObjectName(QStringLiteral("tipUndoButton"));
    undo_->setAccessibleName(undo_->text());
    connect(undo_, &KavrelButton::clicked, this, [this] { undoClose(); });
    row->addWidget(undo_);
    layout->addWidget(notice_);

    undoTimer_ = new QTimer(this);
    undoTimer_->setSingleShot(true);
    undoTimer_->setInterval(undoMs);
    // Running out only withdraws the offer to undo: tips stay off in the model.
    connect(undoTimer_, &QTimer::timeout, this, [this] {
        showUndo_ = false;
        refresh();
    });
    connect(&model_, &AppModel::tipsEnabledChanged, this, [this] { refresh(); });
    // onStateChanged can't be set yet, so this first pass settles visibility without telling
    // anyone.
    refresh();
}

std::size_t DashboardTipCard::tipIndex(int cursor, std::size_t count) {
    // An empty list gives 0, which is no valid position, so refresh() checks for tips first.
    // Otherwise the counter wraps: with 3 tips, cursor 7 gives 1. A negative cursor counts as 0.
    if (count == 0) return 0;
    return std::size_t(std::max(cursor, 0)) % count;
}

void DashboardTipCard::setTips(std::vector<DashboardTip> tips, int cursor) {
    // Clamped before the comparison, so -1 and 0 count as the same cursor. The dashboard passes
    // its tips on every refresh, and an unchanged set leaves the body text alone.
    cursor = std::max(cursor, 0);
    if (tips == tips_ && cursor == cursor_) return;
    tips_ = std::move(tips);
    cursor_ = cursor;
    refresh();
}

bool DashboardTipCard::showsSomething() const {
    if (model_.tipsEnabled()) return !tips_.empty();
    return showUndo_;
}

void DashboardTipCard::refresh() {
    const bool tipOn = model_.tipsEnabled() && !tips_.empty();
    const bool noticeOn = !model_.tipsEnabled() && showUndo_;
    if (tipOn) {
        const DashboardTip& tip = tips_[tipIndex(cursor_, tips_.size())];
        body_->setMarkdown(TextCut::shown(tip.bodyFor(KavrelCopy::shared().language().toStdString()), TextCut::tip));
    }
    // The dashboard answers a change by laying itself out again, which hands the tips back:
    // telling it of anything but a real change would never come to rest.
    const bool changed = tipOn != tipShown_ || noticeOn != noticeShown_;
    // Stored before the callback, so a refresh started from inside it compares with the new state
    // and stays quiet.
    tipShown_ = tipOn;
    noticeShown_ = noticeOn;
    card_->setVisible(tipOn);
    notice_->setVisible(noticeOn);
    if (changed && onStateChanged) onStateChanged();
}

void DashboardTipCard::closeTip() {
    // If the model signals during this call, refresh() runs while the undo flag is not set yet and
    // can report that nothing is shown. The refresh at the end then brings up the notice and
    // reports again.
    model_.setTipsEnabled(false);
    showUndo_ = true;
    // A new close starts the six seconds over; an earlier timer never hides the newer notice.
    undoTimer_->start();
    refresh();
}

void DashboardTipCard::undoClose() {
    // Without the stop the timer would still fire after the undo and run another refresh.
    undoTimer_->stop();
    model_.setTipsEnabled(true);
    showUndo_ = false;
    refresh();
}

void DashboardTipCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising: the notice and its
    // timer carry on through it.
    if (event->spontaneous()) return;
    // Leaving the screen ends the notice with its timer.
    undoTimer_->stop();
    showUndo_ = false;
}

}  // namespace kavrel
