/*
 * Shows why a recording can't start, as one banner chosen by the kind of blocker. The constructor
 * and setBlocker both go through rebuild, which discards the old banner and makes a new one with
 * its text and, where the user can act from here, a button. The buttons work on the model, either
 * starting again or asking for the audio settings page. A signed-out blocker leaves the view
 * empty.
 */
#include "Kavrel/Features/Dashboard/StartBlockerView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QVBoxLayout>

namespace kavrel {

StartBlockerView::StartBlockerView(AppModel& model, StartBlocker blocker, QWidget* parent)
    : QWidget(parent), model_(model), blocker_(std::move(blocker)) {
    setObjectName(QStringLiteral("startBlockerView"));
    // The layout must exist before rebuild runs, since that adds the banner through it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void StartBlockerView::setBlocker(StartBlocker blocker) {
    // An equal blocker keeps the present banner, so a repeated update doesn't replace a button the
    // user may be about to press.
    if (blocker == blocker_) return;
    blocker_ = std::move(blocker);
    rebuild();
}

void StartBlockerView::rebuild() {
    if (banner_) {
        layout()->removeWidget(banner_);
        // Deletion waits for the event loop, because a rebuild can be set off by the banner's own
        // button: a retry that fails for another reason may change the blocker while the click is
        // still being handled.
        banner_->deleteLater();
        // Cleared at once, so the signed-out case, which returns without a new banner, leaves no
        // pointer to one that is about to go.
        banner_ = nullptr;
    }
    const auto& copy = KavrelCopy::shared();
    // The button actions capture the model and not this view, so they don't rely on the view still
    // being there; the model must outlive the banner.
    AppModel* model = &model_;
    // Linux has no privacy pane: a permission is fixed on the app's own audio settings page.
    auto openAudioSettings = [model] {
        // The page is requested before the section, so it is already known when the settings
        // section opens.
        model->setRequestedSettingsSection(SettingsSection::audio);
        model->setRequestedSection(SidebarSection::settings);
    };
    using Kind = StatusBanner::Kind;
    switch (blocker_.kind()) {
        case StartBlocker::Kind::signedOut:
            return;
        case StartBlocker::Kind::backend:
            // The title is fixed, while the body is the message the blocker carries.
            banner_ = new StatusBanner(Kind::error, copy.text("mac.blocker_start_failed"),
                                       QString::fromStdString(blocker_.message()), copy.text("mac.retry"),
                                       [model] { model->startRecording(); });
            break;
        case StartBlocker::Kind::updateRequired:
            // No button here: nothing in this view can resolve it, and the same goes for the
            // missing device, offline and disk space cases below.
            banner_ = new StatusBanner(Kind::error, copy.text("mac.banner_update_required"),
                                       copy.text("mac.blocker_update_body"));
            break;
        case StartBlocker::Kind::microphonePermission:
            banner_ = new StatusBanner(Kind::error, copy.text("mac.blocker_mic_title"), copy.text("mac.blocker_mic_body"),
                                       copy.text("mac.blocker_open_settings"), openAudioSettings);
            break;
        case StartBlocker::Kind::systemAudioPermission:
            // The only blocker shown as a warning; the other banners are errors.
            banner_ = new StatusBanner(Kind::warning, copy.text("mac.blocker_system_title"),
                                       copy.text("mac.blocker_system_body"), copy.text("mac.blocker_open_settings"),
                                       openAudioSettings);
            break;
        case StartBlocker::Kind::audioDeviceMissing:
            banner_ = new StatusBanner(Kind::error, copy.text("mac.blocker_no_mic_title"),
                                       copy.text("mac.blocker_no_mic_body"));
            break;
        case StartBlocker::Kind::offline:
            banner_ = new StatusBanner(Kind::error, copy.text("record.toast_no_connection"),
                                       copy.text("mac.blocker_offline_body"));
            break;
        case StartBlocker::Kind::insufficientDiskSpace:
            banner_ = new StatusBanner(Kind::error, copy.text("mac.blocker_disk_title"),
                                       copy.text("mac.blocker_disk_body"));
            break;
        case StartBlocker::Kind::storageUnavailable:
            // The refused start leaves the dashboard's own start control off: once the user has
            // put the folder right, this is the way to start again.
            banner_ = new StatusBanner(Kind::error, copy.text("mac.blocker_storage_title"),
                                       copy.text("mac.blocker_storage_body"), copy.text("mac.retry"),
                                       [model] { model->startRecording(); });
            break;
    }
    // Reached by every kind except signed-out. A new kind must either set a banner or return,
    // since the pointer is used here without a check.
    banner_->setObjectName(QStringLiteral("startBlockerBanner"));
    layout()->addWidget(banner_);
}

}  // namespace kavrel
