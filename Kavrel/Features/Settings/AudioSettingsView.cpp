/*
 * Stacks a recording notice, the audio test and a note in one column, and keeps the notice in step
 * with the recording phase. Every phase change runs showPhase, which adds or removes the banner
 * only when what is shown differs from what should be. Showing the page also asks the model to
 * refresh its devices.
 */
#include "Kavrel/Features/Settings/AudioSettingsView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/Features/Shared/AudioTestPanel.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QVBoxLayout>

namespace kavrel {

AudioSettingsView::AudioSettingsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("audioSettingsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // A layout of its own holds the banner's place at the top while it comes and goes.
    bannerSlot_ = new QVBoxLayout;
    bannerSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bannerSlot_);
    column->addWidget(new AudioTestPanel(model_, this));

    auto* note = new KavrelLabel(KavrelCopy::shared().text("settings.audio_devices_note"), KavrelTextStyle::caption,
                                 KavrelColor::textSecondary);
    note->setObjectName(QStringLiteral("audioSettingsNote"));
    note->setWrapping(true);
    column->addWidget(note);
    column->addStretch(1);

    connect(&model_, &AppModel::phaseChanged, this, &AudioSettingsView::showPhase);
    // The signal reports later changes only, so a page built during a recording needs this first
    // call.
    showPhase();
}

void AudioSettingsView::showPhase() {
    const bool capturing = isCapturing(model_.phase());
    // The pointer doubles as the state: moving between two capturing phases leaves the banner as
    // it is.
    if (capturing == (banner_ != nullptr)) return;
    if (banner_) {
        LayoutContent::discard(std::exchange(banner_, nullptr));
        return;
    }
    const auto& copy = KavrelCopy::shared();
    banner_ = new StatusBanner(StatusBanner::Kind::info, copy.text("mac.audio_live_banner_title"),
                               copy.text("mac.audio_live_banner_body"));
    banner_->setObjectName(QStringLiteral("audioLiveBanner"));
    bannerSlot_->addWidget(banner_);
    banner_->show();
}

void AudioSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.refreshDevices();
}

}  // namespace kavrel
