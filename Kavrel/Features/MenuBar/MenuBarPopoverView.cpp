#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelArrivalGuard.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/LevelMeter.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/DesignSystem/WaveformView.hpp"
#include "Kavrel/Features/MenuBar/MenuBarActionRow.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Model/AudioLevelsModel.hpp"
#include "Kavrel/Native/SmallSpinner.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Updates/UpdateService.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kavrel {

namespace {

/// An icon and a caption in `textSecondary`, as the device lines show them.
QWidget* iconLine(Lucide icon, const QString& text, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new KavrelIcon(icon, 12, KavrelColor::textSecondary, line));
    auto* label = new KavrelLabel(text, KavrelTextStyle::caption, KavrelColor::textSecondary, line);
    row->addWidget(label, 1);
    return line;
}

std::vector<double> lastTwelve(const std::vector<double>& samples) {
    if (samples.size() <= 12) {
        return samples;
    }
    return {samples.end() - 12, samples.end()};
}

}  // namespace

MenuBarPopoverView::MenuBarPopoverView(AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("menuBarPopover"));
    setFixedWidth(280);
    KavrelArrivalGuard::watchPresses(model_.env().clock());
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(12);

    auto* hairline = new V7Hairline(this);
    auto* rows = new QWidget(this);
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(2);
    const auto addRow = [&](Lucide icon, const QString& title, const char* name, std::function<void()> action) {
        auto* row = new MenuBarActionRow(icon, title, rows);
        row->setObjectName(QString::fromLatin1(name));
        connect(row, &QAbstractButton::clicked, this, std::move(action));
        rowColumn->addWidget(row);
        return row;
    };
    addRow(Lucide::appWindow, copy("mac.menubar_open"), "menuBarOpen", [this] { actions_.openMainWindow(); });
    addRow(Lucide::circleArrowDown, copy("mac.menubar_updates"), "menuBarUpdates",
           [this] { checkForUpdates(model_, actions_); });
    settingsRow_ = addRow(Lucide::settings, copy("dashboard.menu_settings"), "menuBarSettings",
                          [this] { openSettings(model_, actions_); });
    addRow(Lucide::power, copy("mac.menubar_quit"), "menuBarQuit", [this] {
        // Closed first: a quit that asks does so in the main window, which the open popover
        // would keep from taking the click.
        if (actions_.dismiss) actions_.dismiss();
        if (actions_.quit) actions_.quit();
    });
    column_->addWidget(hairline);
    column_->addWidget(rows);

    for (auto signal : {&AppModel::phaseChanged, &AppModel::isSignedInChanged, &AppModel::microphonesChanged,
                        &AppModel::selectedMicrophoneIdChanged, &AppModel::systemAudioPermissionChanged,
                        &AppModel::timerAnchorChanged, &AppModel::onboardingStepChanged}) {
        connect(&model_, signal, this, &MenuBarPopoverView::rebuild);
    }
    rebuild();
}

bool MenuBarPopoverView::paused() const { return showsPause(model_); }

bool MenuBarPopoverView::showsPause(const AppModel& model) {
    const RecordingPhase phase = model.phase();
    return phase == RecordingPhase::pausedUser || phase == RecordingPhase::interruptedSystem ||
           phase == RecordingPhase::resuming || phase == RecordingPhase::resumeFailed;
}

bool MenuBarPopoverView::canStartRecording(const AppModel& model) {
    return model.isSignedIn() && model.phase() == RecordingPhase::idle;
}

void MenuBarPopoverView::startRecording(AppModel& model, const Actions& actions) {
    if (actions.openMainWindow) actions.openMainWindow();
    model.startRecording();
}

void MenuBarPopoverView::stopRecording(AppModel& model, const Actions& actions) {
    const bool isPaused = showsPause(model);
    model.runCoordinatorAction([isPaused](RecordingCoordinator& coordinator) {
        if (isPaused) {
            coordinator.stopFromPause();
        } else {
            coordinator.stopTapped();
        }
    });
    if (actions.openMainWindow) actions.openMainWindow();
}

bool MenuBarPopoverView::canPauseOrStop(const AppModel& model) {
    return model.menuBarShowsRecording() && model.phase() != RecordingPhase::resuming;
}

void MenuBarPopoverView::pauseOrResume(AppModel& model) {
    const bool isPaused = showsPause(model);
    model.runCoordinatorAction([isPaused](RecordingCoordinator& coordinator) {
        if (isPaused) {
            coordinator.resumeRecording();
        } else {
            coordinator.pauseRecording();
        }
    });
}

void MenuBarPopoverView::checkForUpdates(AppModel& model, const Actions& actions) {
    if (actions.dismiss) actions.dismiss();
    if (actions.checkForUpdates) actions.checkForUpdates();
    model.refreshUpdateStatus();
}

bool MenuBarPopoverView::canOpenSettings(const AppModel& model) {
    return model.isSignedIn() && !model.onboardingStep().holdsSignedInWindow() && !presentsFlowOverlay(model.phase());
}

void MenuBarPopoverView::openSettings(AppModel& model, const Actions& actions) {
    if (!canOpenSettings(model)) return;
    model.setRequestedSection(SidebarSection::settings);
    if (actions.openMainWindow) actions.openMainWindow();
}

int MenuBarPopoverView::headKind() const {
    if (model_.menuBarShowsRecording()) return paused() ? 1 : 0;
    if (model_.isSignedIn()) return model_.phase() == RecordingPhase::idle ? 2 : 3;
    return 4;
}

void MenuBarPopoverView::rebuild() {
    settingsRow_->setEnabled(canOpenSettings(model_));
    delete head_;
    delete devices_;
    head_ = makeHead();
    column_->insertWidget(0, head_);
    // Pause becomes resume, start becomes the recording's buttons: a button that now means
    // something else where the pointer is takes no part of the double-click that changed it.
    const int kind = headKind();
    if (headKind_ != -1 && kind != headKind_) KavrelArrivalGuard::armWithin(head_, model_.env().clock());
    headKind_ = kind;
    devices_ = model_.isSignedIn() ? makeDevices() : nullptr;
    if (devices_) column_->insertWidget(1, devices_);
    adjustSize();
}

QWidget* MenuBarPopoverView::makeHead() {
    if (model_.menuBarShowsRecording()) {
        auto* card = new QWidget(this);
        card->setObjectName(QStringLiteral("menuBarRecordingCard"));
        card->setAutoFillBackground(false);
        auto* stack = new QVBoxLayout(card);
        stack->setContentsMargins(16, 16, 16, 16);
        stack->setSpacing(8);
        const bool isPaused = paused();

        auto* heading = new QHBoxLayout();
        heading->setSpacing(6);
        auto* dot = new QWidget(card);
        dot->setFixedSize(8, 8);
        dot->setObjectName(isPaused ? QStringLiteral("pausedDot") : QStringLiteral("liveDot"));
        heading->addWidget(dot);
        KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
        eyebrow.upperCase = true;
        heading->addWidget(new KavrelLabel(copy(isPaused ? "common.recording_bar_paused" : "common.recording_bar_live"),
                                           eyebrow, KavrelColor::textSecondary, card),
                           1);
        stack->addLayout(heading);

        auto* timeRow = new QHBoxLayout();
        auto* timer = new RecordingTimerText(model_.timerAnchor(), card);
        timer->setFormat(KavrelTextFormat::inter(22, 650, true));
        timer->setColor(isPaused ? KavrelColor::textSecondary : KavrelColor::textPrimary);
        timeRow->addWidget(timer);
        timeRow->addStretch(1);
        auto* wave = new WaveformView(lastTwelve(model_.levels().waveform()),
                                      isPaused ? KavrelColor::controlOff : KavrelColor::redSignal, card);
        connect(&model_.levels(), &AudioLevelsModel::waveformChanged, wave,
                [this, wave] { wave->setSamples(lastTwelve(model_.levels().waveform())); });
        model_.levels().showsLevels(wave);
        timeRow->addWidget(wave);
        stack->addLayout(timeRow);
        for (const bool microphone : {true, false}) {
            auto* row = new QHBoxLayout();
            row->setSpacing(6);
            row->addWidget(new KavrelIcon(microphone ? Lucide::mic : Lucide::volume2, 12, KavrelColor::textSecondary, card));
            auto* meter = new LevelMeter(microphone ? model_.levels().micLevel() : model_.levels().systemLevel(),
                                         KavrelColor::controlAccent, card);
            connect(&model_.levels(), microphone ? &AudioLevelsModel::micLevelChanged : &AudioLevelsModel::systemLevelChanged,
                    meter, [this, meter, microphone] {
                        meter->setLevel(microphone ? model_.levels().micLevel() : model_.levels().systemLevel());
                    });
            model_.levels().showsLevels(meter);
            row->addWidget(meter, 1);
            stack->addLayout(row);
        }

        const bool resuming = model_.phase() == RecordingPhase::resuming;
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        auto* pause = new KavrelButton(copy(isPaused ? "mac.menubar_resume" : "mac.menubar_pause"),
                                       {isPaused ? KavrelButtonVariant::primary : KavrelButtonVariant::secondary,
                                        KavrelButtonSize::s, true},
                                       card);
        pause->setObjectName(QStringLiteral("menuBarPauseResume"));
        pause->setEnabled(!resuming);
        if (resuming) {
            auto* spinner = new SmallSpinner(pause);
            spinner->move(10, 6);
        }
        auto* stop = new KavrelButton(copy("mac.menubar_stop"),
                                      {isPaused ? KavrelButtonVariant::secondary : KavrelButtonVariant::primary,
                                       KavrelButtonSize::s, true},
                                      card);
        stop->setObjectName(QStringLiteral("menuBarStop"));
        stop->setEnabled(!resuming);
        connect(pause, &QAbstractButton::clicked, this, [this] { pauseOrResume(model_); });
        connect(stop, &QAbstractButton::clicked, this, [this] { stopRecording(model_, actions_); });
        buttons->addWidget(pause);
        buttons->addWidget(stop);
        stack->addLayout(buttons);
        return card;
    }
    if (canStartRecording(model_)) {
        auto* start = new MenuBarActionRow(std::nullopt, copy("dashboard.start_recording"), this);
        start->setObjectName(QStringLiteral("menuBarStart"));
        connect(start, &QAbstractButton::clicked, this, [this] { startRecording(model_, actions_); });
        return start;
    }
    if (model_.isSignedIn()) {
        auto* proceed = new MenuBarActionRow(Lucide::externalLink, copy("mac.menubar_continue"), this);
        proceed->setObjectName(QStringLiteral("menuBarContinue"));
        connect(proceed, &QAbstractButton::clicked, this, [this] { actions_.openMainWindow(); });
        return proceed;
    }
    auto* hint = new KavrelLabel(copy("mac.menubar_login_hint"), KavrelTextStyle::caption, KavrelColor::textSecondary, this);
    hint->setObjectName(QStringLiteral("menuBarLoginHint"));
    hint->setWrapping(true);
    return hint;
}

QWidget* MenuBarPopoverView::makeDevices() {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("menuBarDevices"));
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    QString microphone = copy("mac.menubar_default_mic");
    for (const auto& device : model_.microphones()) {
        if (device.id == model_.selectedMicrophoneId()) {
            microphone = QString::fromStdString(device.name);
            break;
        }
    }
    stack->addWidget(iconLine(Lucide::mic, microphone, block));
    stack->addWidget(iconLine(Lucide::volume2,
                              copy(model_.systemAudioPermission() == PermissionState::granted ? "mac.menubar_system_on"
                                                                                              : "mac.menubar_system_off"),
                              block));
    return block;
}

QSize MenuBarPopoverView::sizeHint() const { return {280, layout()->sizeHint().height()}; }

void MenuBarPopoverView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), KavrelColor::card.color());
    if (head_ && head_->objectName() == QLatin1String("menuBarRecordingCard")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(KavrelColor::grouped.color());
        painter.drawRoundedRect(QRectF(head_->geometry()), 16, 16);
        const bool isPaused = paused();
        painter.setBrush(isPaused ? KavrelColor::textSecondary.color() : KavrelColor::redSignal.color());
        if (auto* dot = head_->findChild<QWidget*>(isPaused ? QStringLiteral("pausedDot") : QStringLiteral("liveDot"))) {
            painter.drawEllipse(QRectF(dot->geometry().translated(head_->pos())));
        }
    }
}

}  // namespace kavrel
