/*
 * Shows the running version with the update status, a banner when an update is on offer or
 * required, and the release note that fits the running version. Status and notes arrive
 * separately: showStatus follows the model's signal, while each showing of the page asks for the
 * notes and hands them to showNotes. Both throw their old widget away and build a new one in a
 * slot of their own, so either may come first or come again.
 */
#include "Kavrel/Features/Settings/UpdatesSettingsView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelCard.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"
#include "Kavrel/Features/Settings/ReleaseNoteBody.hpp"
#include "Kavrel/Features/Settings/ReleaseNoteHeader.hpp"
#include "Kavrel/Features/Settings/WhatsNewSheet.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Updates/SemVer.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// A version from the update feed is as long as the feed makes it: what is shown of it is cut.
QString version(const std::string& text) { return TextCut::shown(text, TextCut::version); }

}  // namespace

QString UpdatesSettingsView::statusLabel(const UpdateStatus& status) {
    const auto& copy = KavrelCopy::shared();
    switch (status.kind) {
        case UpdateStatus::Kind::updateAvailable:
            // No copy of the feed's text: only what is shown of it is read.
            return copy.text("mac.updates_available",
                             {{u"version", status.policy ? version(status.policy->latestVersion) : QString()}});
        case UpdateStatus::Kind::updateRequired: return copy.text("mac.updates_unsupported");
        case UpdateStatus::Kind::upToDate: return copy.text("mac.updates_current");
        case UpdateStatus::Kind::unknown: break;
    }
    // Shared by the unknown status and by any value outside the listed kinds.
    return copy.text("mac.updates_unknown");
}

UpdatesSettingsView::UpdatesSettingsView(AppModel& model, MainWindowHooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("updatesSettingsView"));
    const auto& copy = KavrelCopy::shared();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* card = new KavrelCard(20);
    card->setObjectName(QStringLiteral("versionCard"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* running = new KavrelLabel(QStringLiteral("Kavrey ") + version(model_.env().config().appVersion()),
                                    KavrelTextFormat::of(KavrelTextStyle::body).withWeight(600),
                                    KavrelColor::textPrimary);
    running->setObjectName(QStringLiteral("runningVersion"));
    texts->addWidget(running);
    // Starts empty; showStatus fills it at the end of the constructor.
    status_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    status_->setObjectName(QStringLiteral("updateStatusLine"));
    status_->setWrapping(true);
    texts->addWidget(status_);
    row->addLayout(texts, 1);
    check_ = new KavrelButton(copy.text("mac.menubar_updates"), PrimaryButtonStyle{true});
    check_->setObjectName(QStringLiteral("checkForUpdatesButton"));
    check_->setAccessibleName(check_->text());
    row->addWidget(check_, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(row);
    column->addWidget(card);

    // Each slot is a layout that holds its place in the column. The banner therefore stays above
    // the notes even when the notes are there first, and both stay above the closing stretch.
    bannerSlot_ = new QVBoxLayout;
    bannerSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bannerSlot_);
    notesSlot_ = new QVBoxLayout;
    notesSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(notesSlot_);
    column->addStretch(1);

    connect(check_, &KavrelButton::clicked, this, &UpdatesSettingsView::checkForUpdates);
    connect(&model_, &AppModel::updateStatusChanged, this, &UpdatesSettingsView::showStatus);
    // The signal reports later changes only, so the status the model already has is shown by hand.
    showStatus();
}

// Can run any number of times: the status line is overwritten and the banner rebuilt from the
// model's current status.
void UpdatesSettingsView::showStatus() {
    const auto& copy = KavrelCopy::shared();
    const UpdateStatus& status = model_.updateStatus();
    status_->setText(statusLabel(status));
    // banner_ is set to null before the old banner is discarded, so it does not keep pointing at a
    // discarded widget when the new status needs no banner.
    LayoutContent::discard(std::exchange(banner_, nullptr));
    // The hook is copied into the function, so the banner's button does not reach back into the
    // page. It runs the hook alone, whereas checkForUpdates also asks the model.
    auto update = [check = hooks_.checkForUpdates] {
        if (check) check();
    };
    // Both banners name a version taken from the policy, so without one there is only the status
    // line. A required update shows the minimum supported version, an available one the latest.
    if (status.kind == UpdateStatus::Kind::updateRequired && status.policy) {
        banner_ = new StatusBanner(
            StatusBanner::Kind::error, copy.text("mac.banner_update_required"),
            copy.text("mac.updates_min_version", {{u"version", version(status.policy->minimumSupportedVersion)}}),
            copy.text("mac.update_now"), update);
    } else if (status.kind == UpdateStatus::Kind::updateAvailable && status.policy) {
        banner_ = new StatusBanner(StatusBanner::Kind::info,
                                   copy.text("mac.updates_available_title",
                                             {{u"version", version(status.policy->latestVersion)}}),
                                   std::nullopt, copy.text("mac.update_now"), update);
    }
    if (banner_) {
        banner_->setObjectName(QStringLiteral("updateBanner"));
        bannerSlot_->addWidget(banner_);
        banner_->show();
    }
}

void UpdatesSettingsView::checkForUpdates() {
    // The hook may be empty; the model is asked either way, and its answer comes back through
    // showStatus.
    if (hooks_.checkForUpdates) hooks_.checkForUpdates();
    // The answer goes to the model, which the page follows, also when the page is gone by then.
    model_.checkForUpdates();
}

std::optional<ReleaseNote> UpdatesSettingsView::noteForVersion(const std::vector<ReleaseNote>& notes,
                                                               const std::string& running) {
    // Keeps the notes that are not newer than the running version, so the page does not announce
    // features the user lacks. Running 1.4.0 with notes for 1.3.0, 1.4.0 and 1.5.0, the first two
    // are kept and the choice is made between them.
    std::vector<ReleaseNote> had;
    for (const auto& note : notes)
        if (SemVer::compare(note.version, running) <= 0) had.push_back(note);
    return WhatsNewSheet::latest(had);
}

void UpdatesSettingsView::showNotes(std::vector<ReleaseNote> notes) {
    // The old block goes first, so a second showing replaces the notes and does not stack them. If
    // no note fits, the slot stays empty.
    LayoutContent::discard(std::exchange(notesBlock_, nullptr));
    const auto note = noteForVersion(notes, model_.env().config().appVersion());
    if (!note) return;
    notesBlock_ = new QWidget;
    notesBlock_->setObjectName(QStringLiteral("whatsNewBlock"));
    auto* block = new QVBoxLayout(notesBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(12);
    block->addWidget(new KavrelLabel(KavrelCopy::shared().text("mac.updates_whats_new"), KavrelTextStyle::titleS,
                                     KavrelColor::textPrimary));
    auto* card = new KavrelCard(20);
    card->contentLayout()->setSpacing(8);
    card->addContent(new ReleaseNoteHeader(*note));
    // The link hook is passed on, so links in the note take the same way out as the page's others.
    card->addContent(new ReleaseNoteBody(note->body, hooks_.openLink));
    block->addWidget(card);
    notesSlot_->addWidget(notesBlock_);
    notesBlock_->show();
}

void UpdatesSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The number ties the request to this showing. Shown at 0, hidden (now 1) and shown again, the
    // page has two requests under way; the answer to the first compares 0 with 1 and is dropped,
    // and only the second is displayed.
    const std::uint64_t showing = showing_;
    QPointer<UpdatesSettingsView> self(this);
    model_.loadReleaseNotes([self, showing](std::vector<ReleaseNote> notes) {
        // The answer may arrive after the page is deleted, so the guarded pointer is tested before
        // showing_ is read through it.
        if (self && showing == self->showing_) self->showNotes(std::move(notes));
    });
}

void UpdatesSettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Makes every request sent before this moment out of date, so a late answer builds nothing on
    // a hidden page.
    ++showing_;
}

}  // namespace kavrel
