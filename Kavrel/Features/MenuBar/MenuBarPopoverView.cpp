/*
 * Builds the panel's widgets once and then keeps them in step with the application model. Model
 * signals lead to refresh(), which condenses the model into a Look, shows the head that belongs to
 * it, and updates the texts and the size. Clicks go the other way: onClick() runs an action, which
 * calls the model or one of the callbacks in Actions, and then arms the double-click guard. The
 * static functions hold the conditions and the actions, and take the model as an argument, so they
 * need no instance of the view.
 */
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

#include <algorithm>

namespace kavrel {

namespace {

/// An icon and a caption in `textSecondary`, as the device lines show them.
KavrelLabel* addIconLine(Lucide icon, QWidget* block) {
    auto* line = new QWidget(block);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new KavrelIcon(icon, 12, KavrelColor::textSecondary, line));
    auto* label = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary, line);
    row->addWidget(label, 1);
    block->layout()->addWidget(line);
    return label;
}

std::vector<double> lastTwelve(const std::vector<double>& samples) {
    // A short list goes back whole, since `end() - 12` would otherwise point before its beginning.
    // Of 30 samples, those at index 18 to 29 are kept, the newest end of the list staying last.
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
    KavrelArrivalGuard::watchPresses();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(12);
    // Every head and the device lines are made once; a change of state shows, hides and updates
    // them where they stand.
    buildHead();
    buildDevices();

    auto* hairline = new V7Hairline(this);
    auto* rows = new QWidget(this);
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(2);
    const auto addRow = [&](Lucide icon, const QString& title, const char* name, std::function<void()> action) {
        auto* row = new MenuBarActionRow(icon, title, rows);
        row->setObjectName(QString::fromLatin1(name));
        onClick(row, std::move(action));
        rowColumn->addWidget(row);
        return row;
    };
    addRow(Lucide::appWindow, copy("mac.menubar_open"), "menuBarOpen", [this] { actions_.openMainWindow(); });
    addRow(Lucide::circleArrowDown, copy("mac.menubar_updates"), "menuBarUpdates",
           [this] { checkForUpdates(model_, actions_); });
    // Of these four rows only this one is kept in a member, because refresh() enables and disables
    // it as canOpenSettings changes.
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

    // look() and the refresh functions read the model afresh, so the signals carry nothing that is
    // needed and may come in any order. A further model value shown here needs its change signal
    // in this list, or the popover keeps the old state. The list takes its type from its entries,
    // so a signal with other parameters needs a connect of its own.
    for (auto signal : {&AppModel::phaseChanged, &AppModel::isSignedInChanged, &AppModel::microphonesChanged,
                        &AppModel::selectedMicrophoneIdChanged, &AppModel::systemAudioPermissionChanged,
                        &AppModel::timerAnchorChanged, &AppModel::onboardingStepChanged}) {
        connect(&model_, signal, this, &MenuBarPopoverView::refresh);
    }
    // Sets the first state. `shown_` is still empty at this point, so this call arms no
    // double-click guard.
    refresh();
}

bool MenuBarPopoverView::paused() const { return showsPause(model_); }

bool MenuBarPopoverView::showsPause(const AppModel& model) {
    // Resuming and a failed resume count as paused too: the card keeps its paused look until the
    // recording really runs again, and a stop in the failed state still goes through
    // stopFromPause.
    const RecordingPhase phase = model.phase();
    return phase == RecordingPhase::pausedUser || phase == RecordingPhase::interruptedSystem ||
           phase == RecordingPhase::resuming || phase == RecordingPhase::resumeFailed;
}

bool MenuBarPopoverView::canStartRecording(const AppModel& model) {
    return model.isSignedIn() && model.phase() == RecordingPhase::idle &&
           !model.onboardingStep().holdsSignedInWindow();
}

void MenuBarPopoverView::startRecording(AppModel& model, const Actions& actions) {
    // The row is disabled by the same condition, but this function is public and static, so it
    // holds the rule itself for callers that have no row.
    if (!canStartRecording(model)) return;
    if (actions.openMainWindow) actions.openMainWindow();
    model.startRecording();
}

void MenuBarPopoverView::stopRecording(AppModel& model, const Actions& actions) {
    // Read at the click and captured by value: the choice between the two stops follows the phase
    // at that moment, whatever the phase is when the coordinator action runs.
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
    // Resuming has to be ruled out by name. showsPause counts it as paused, so a click in that
    // phase would otherwise ask the coordinator to resume a second time.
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
    // Set before the window comes forward, so that the request is already in the model by then.
    model.setRequestedSection(SidebarSection::settings);
    if (actions.openMainWindow) actions.openMainWindow();
}

void MenuBarPopoverView::onClick(QAbstractButton* control, std::function<void()> action) {
    connect(control, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        // Taken before the action runs, because afterwards `this` may no longer exist and could
        // not be asked. The guard is armed after the action, when the popover has its new content,
        // and also when the action changed nothing.
        QPointer<MenuBarPopoverView> self(this);
        action();
        // The action may have closed the popover's window, and with it this view.
        if (self) guardRestOfDoubleClick();
    });
}

void MenuBarPopoverView::guardRestOfDoubleClick() { KavrelArrivalGuard::armWithin(this); }

MenuBarPopoverView::Look MenuBarPopoverView::look() const {
    // The order of the tests decides. A recording that shows wins over the sign-in state; after
    // that, signed in and idle gives the start row, signed in and in another phase gives the row
    // back into the app, and signed out leaves the hint. During onboarding the phase can be idle,
    // so the start row shows while canStartRecording is false and the row stands disabled.
    Head head = Head::signInHint;
    if (model_.menuBarShowsRecording()) {
        head = paused() ? Head::paused : Head::recording;
    } else if (model_.isSignedIn()) {
        head = model_.phase() == RecordingPhase::idle ? Head::start : Head::proceed;
    }
    return {head, model_.phase() == RecordingPhase::resuming, canStartRecording(model_), canOpenSettings(model_)};
}

void MenuBarPopoverView::refresh() {
    const Look now = look();
    const bool recording = now.head == Head::recording || now.head == Head::paused;
    // The card is brought up to date before it is shown, so it does not appear with the texts of
    // an earlier recording. While it is hidden its contents are left as they were.
    if (recording) refreshRecordingCard();
    card_->setVisible(recording);
    startRow_->setEnabled(now.startActs);
    startRow_->setVisible(now.head == Head::start);
    proceedRow_->setVisible(now.head == Head::proceed);
    signInHint_->setVisible(now.head == Head::signInHint);
    if (model_.isSignedIn()) refreshDevices();
    devices_->setVisible(model_.isSignedIn());
    settingsRow_->setEnabled(now.settingsAct);
    // Pause becomes resume, start becomes the recording's buttons, rows come and go: whatever
    // the pointer is over now takes no part of the double-click that led here.
    if (shown_ && *shown_ != now) guardRestOfDoubleClick();
    // Kept for the next comparison. Going from running to paused changes `head` and arms the
    // guard; a new microphone name is in no field of Look, so it leaves the user's next click
    // alone.
    shown_ = now;
    // Hidden widgets take no room in the layout, so the wanted height differs from head to head
    // and the view has to be fitted again.
    adjustSize();
    // The card's ground and the dot are painted by this view, and the dot's colour follows the
    // pause. A change that leaves the size alone would not be sure to repaint them.
    update();
}

void MenuBarPopoverView::buildHead() {
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("menuBarRecordingCard"));
    // The card draws no background of its own; paintEvent puts a rounded one beneath it.
    card_->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(card_);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(8);

    auto* heading = new QHBoxLayout();
    heading->setSpacing(6);
    // An empty widget that only holds the dot's place in the layout. paintEvent reads its geometry
    // and draws the circle there.
    dot_ = new QWidget(card_);
    dot_->setObjectName(QStringLiteral("menuBarRecordingDot"));
    dot_->setFixedSize(8, 8);
    heading->addWidget(dot_);
    KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
    eyebrow.upperCase = true;
    heading_ = new KavrelLabel(QString(), eyebrow, KavrelColor::textSecondary, card_);
    heading_->setObjectName(QStringLiteral("menuBarRecordingHeading"));
    heading->addWidget(heading_, 1);
    stack->addLayout(heading);

    auto* timeRow = new QHBoxLayout();
    timer_ = new RecordingTimerText(std::nullopt, card_);
    timer_->setFormat(KavrelTextFormat::inter(22, 650, true));
    timeRow->addWidget(timer_);
    timeRow->addStretch(1);
    wave_ = new WaveformView(lastTwelve(model_.levels().waveform()), KavrelColor::redSignal, card_);
    connect(&model_.levels(), &AudioLevelsModel::waveformChanged, wave_,
            [this] { wave_->setSamples(lastTwelve(model_.levels().waveform())); });
    model_.levels().showsLevels(wave_);
    timeRow->addWidget(wave_);
    stack->addLayout(timeRow);
    // The first pass makes the microphone's meter, the second the computer sound's. The lambda
    // copies `microphone` and `meter`, since both loop variables are gone when a level changes;
    // the meter is the connection's context, so the connection ends with it.
    for (const bool microphone : {true, false}) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(new KavrelIcon(microphone ? Lucide::mic : Lucide::volume2, 12, KavrelColor::textSecondary, card_));
        auto* meter = new LevelMeter(microphone ? model_.levels().micLevel() : model_.levels().systemLevel(),
                                     KavrelColor::controlAccent, card_);
        connect(&model_.levels(), microphone ? &AudioLevelsModel::micLevelChanged : &AudioLevelsModel::systemLevelChanged,
                meter, [this, meter, microphone] {
                    meter->setLevel(microphone ? model_.levels().micLevel() : model_.levels().systemLevel());
                });
        model_.levels().showsLevels(meter);
        row->addWidget(meter, 1);
        stack->addLayout(row);
    }

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    pause_ = new KavrelButton(copy("mac.menubar_pause"), {KavrelButtonVariant::secondary, KavrelButtonSize::s, true},
                              card_);
    pause_->setObjectName(QStringLiteral("menuBarPauseResume"));
    // A child of the button but in no layout, so its place is set by hand. It stays hidden until
    // refreshRecordingCard finds the recording resuming.
    spinner_ = new SmallSpinner(pause_);
    spinner_->move(10, 6);
    spinner_->hide();
    stop_ = new KavrelButton(copy("mac.menubar_stop"), {KavrelButtonVariant::primary, KavrelButtonSize::s, true},
                             card_);
    stop_->setObjectName(QStringLiteral("menuBarStop"));
    onClick(pause_, [this] {
        // Asked again at the click, not only when refresh() last set the buttons' enabled state.
        if (canPauseOrStop(model_)) pauseOrResume(model_);
    });
    onClick(stop_, [this] {
        if (canPauseOrStop(model_)) stopRecording(model_, actions_);
    });
    // As wide as the wider of its two titles, the stop taking the rest: "Hervatten" taking the
    // place of "Pauzeren" moves neither button.
    int widest = 0;
    // Measures by really setting each title: hints of 92 and 86 give a minimum width of 92. The
    // pause title comes last, so the button ends the loop with the title it was made with.
    for (const char* key : {"mac.menubar_resume", "mac.menubar_pause"}) {
        pause_->setText(copy(key));
        widest = std::max(widest, pause_->sizeHint().width());
    }
    pause_->setMinimumWidth(widest);
    buttons->addWidget(pause_);
    buttons->addWidget(stop_, 1);
    stack->addLayout(buttons);
    column_->addWidget(card_);

    // Made without an icon, which gives this row the red dot and the heavier title.
    startRow_ = new MenuBarActionRow(std::nullopt, copy("dashboard.start_recording"), this);
    startRow_->setObjectName(QStringLiteral("menuBarStart"));
    onClick(startRow_, [this] { startRecording(model_, actions_); });
    column_->addWidget(startRow_);

    proceedRow_ = new MenuBarActionRow(Lucide::externalLink, copy("mac.menubar_continue"), this);
    proceedRow_->setObjectName(QStringLiteral("menuBarContinue"));
    onClick(proceedRow_, [this] { actions_.openMainWindow(); });
    column_->addWidget(proceedRow_);

    signInHint_ = new KavrelLabel(copy("mac.menubar_login_hint"), KavrelTextStyle::caption, KavrelColor::textSecondary,
                                  this);
    signInHint_->setObjectName(QStringLiteral("menuBarLoginHint"));
    signInHint_->setWrapping(true);
    column_->addWidget(signInHint_);
}

void MenuBarPopoverView::refreshRecordingCard() {
    const bool isPaused = paused();
    // Needed beside `isPaused`, which is also true in this phase: the button keeps its resume
    // title, while both buttons are disabled and the spinner runs.
    const bool resuming = model_.phase() == RecordingPhase::resuming;
    heading_->setText(copy(isPaused ? "common.recording_bar_paused" : "common.recording_bar_live"));
    timer_->setAnchor(model_.timerAnchor());
    timer_->setColor(isPaused ? KavrelColor::textSecondary : KavrelColor::textPrimary);
    wave_->setTint(isPaused ? KavrelColor::controlOff : KavrelColor::redSignal);
    const QString pauseTitle = copy(isPaused ? "mac.menubar_resume" : "mac.menubar_pause");
    if (pause_->text() != pauseTitle) {
        pause_->setText(pauseTitle);
        pause_->setAccessibleName(pauseTitle);
    }
    // The emphasis changes sides with the state. While paused, resume is the primary button and
    // stop the secondary; while running, stop is the primary. Title and styles are set only when
    // they differ, so a refresh for another reason leaves the buttons untouched.
    const KavrelButtonStyle pauseStyle{isPaused ? KavrelButtonVariant::primary : KavrelButtonVariant::secondary,
                                       KavrelButtonSize::s, true};
    if (pause_->buttonStyle() != pauseStyle) pause_->setButtonStyle(pauseStyle);
    const KavrelButtonStyle stopStyle{isPaused ? KavrelButtonVariant::secondary : KavrelButtonVariant::primary,
                                      KavrelButtonSize::s, true};
    if (stop_->buttonStyle() != stopStyle) stop_->setButtonStyle(stopStyle);
    pause_->setEnabled(!resuming);
    stop_->setEnabled(!resuming);
    spinner_->setVisible(resuming);
}

void MenuBarPopoverView::buildDevices() {
    devices_ = new QWidget(this);
    devices_->setObjectName(QStringLiteral("menuBarDevices"));
    auto* stack = new QVBoxLayout(devices_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    microphoneLine_ = addIconLine(Lucide::mic, devices_);
    microphoneLine_->setObjectName(QStringLiteral("menuBarMicrophone"));
    systemSoundLine_ = addIconLine(Lucide::volume2, devices_);
    systemSoundLine_->setObjectName(QStringLiteral("menuBarSystemSound"));
    column_->addWidget(devices_);
}

void MenuBarPopoverView::refreshDevices() {
    // This text stays when no listed device has the selected id, for instance when the chosen
    // microphone is no longer in the list.
    QString microphone = copy("mac.menubar_default_mic");
    for (const auto& device : model_.microphones()) {
        if (device.id == model_.selectedMicrophoneId()) {
            microphone = QString::fromStdString(device.name);
            break;
        }
    }
    microphoneLine_->setText(microphone);
    // Only a granted permission reads as on; any other state shows the "off" text.
    systemSoundLine_->setText(copy(model_.systemAudioPermission() == PermissionState::granted
                                       ? "mac.menubar_system_on"
                                       : "mac.menubar_system_off"));
}

// The width repeats the fixed 280 of the constructor; only the height follows the layout and the
// widgets that show.
QSize MenuBarPopoverView::sizeHint() const { return {280, layout()->sizeHint().height()}; }

void MenuBarPopoverView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), KavrelColor::card.color());
    // A parent paints before its children, so this ground lies beneath the card's labels, meters
    // and buttons.
    if (card_->isVisible()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(KavrelColor::grouped.color());
        painter.drawRoundedRect(QRectF(card_->geometry()), 16, 16);
        painter.setBrush(paused() ? KavrelColor::textSecondary.color() : KavrelColor::redSignal.color());
        // The dot's geometry is relative to the card, while the painter works in the view's
        // coordinates. A dot at (16, 20) in a card at (20, 20) is drawn at (36, 40).
        painter.drawEllipse(QRectF(dot_->geometry().translated(card_->pos())));
    }
}

}  // namespace kavrel
