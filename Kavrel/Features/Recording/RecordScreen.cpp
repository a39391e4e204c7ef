/*
 * Builds one screen for a given mode (preparing, recording or paused) and keeps it in step with
 * the model. The constructor lays out the widgets, creates the mode's buttons in buildActions,
 * then runs refreshCards, refreshBars and refreshActions, which the model's signals run again
 * later. Pause and resume go to the coordinator through BackgroundCall, with a callback that
 * updates the buttons. pauseSent_ and resumeSent_ block a second press while the first is
 * unanswered, and parkedFocus_ remembers which button slot should get the keyboard focus back. The
 * typed name lives in the model and reaches the share settings trimmed, through pushMeetingName.
 */
#include "Kavrel/Features/Recording/RecordScreen.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelArrivalGuard.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/DesignSystem/LiveLevelMeter.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"
#include "Kavrel/DesignSystem/V7Screen.hpp"
#include "Kavrel/Features/Shared/AudioSourceBar.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Recording/FlowGlyph.hpp"
#include "Kavrel/Features/Recording/FlowStatusCard.hpp"
#include "Kavrel/Features/Recording/MeetingNameCard.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {
namespace {

using Phase = RecordingPhase;

// Spaces and tabs only: a line break in a pasted name is the user's own.
QString meetingNameTrimmed(const QString& text) {
    // The kept text is the half-open range from start to end. For " Team\n " start stops at 1 and
    // end at 6, so "Team\n" remains; a text of blanks alone gives an empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

// The sentence of a device warning, in the user's language.
QString deviceWarningText(DeviceWarning warning) {
    switch (warning) {
    case DeviceWarning::noMicrophone: return copy("mac.rec_device_no_microphone");
    case DeviceWarning::microphoneDenied: return copy("mac.rec_device_microphone_denied");
    case DeviceWarning::restartFailed: return copy("mac.rec_device_restart_failed");
    case DeviceWarning::soundProblem: break;
    }
    // The general sentence sits after the switch, so soundProblem and a value outside the listed
    // cases both end here.
    return copy("mac.rec_device_sound_problem");
}

}  // namespace

RecordScreen::RecordScreen(AppModel& model, Mode mode, QWidget* parent) : QWidget(parent), model_(model), mode_(mode) {
    setObjectName(QStringLiteral("recordScreen"));
    // Click focus keeps the screen itself out of the Tab order, while parkFocus and focusAction
    // can still give it the focus with setFocus.
    setFocusPolicy(Qt::ClickFocus);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildStatusLine());
    column->addSpacing(20);

    nameCard_ = new MeetingNameCard(copy("record.subject_label"), copy("record.meeting_placeholder"));
    nameCard_->field()->setObjectName(QStringLiteral("meetingNameField"));
    nameCard_->field()->setText(QString::fromStdString(model_.meetingName()));
    // The filter lets eventFilter see the field lose focus, which commits the name without Return
    // being pressed.
    nameCard_->field()->installEventFilter(this);
    // textEdited reports the user's typing but not setText, so the write-back from the model below
    // cannot loop into setMeetingName again.
    connect(nameCard_->field(), &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setMeetingName(text.toStdString()); });
    connect(nameCard_->field(), &QLineEdit::returnPressed, this, [this] {
        commitMeetingName();
        nameCard_->field()->clearFocus();
    });
    connect(&model_, &AppModel::meetingNameChanged, this, [this] {
        const QString name = QString::fromStdString(model_.meetingName());
        // setText moves the cursor to the end. Typed text that comes back from the model unchanged
        // is therefore left alone, or editing in the middle of a name would make the cursor jump.
        if (nameCard_->field()->text() != name) nameCard_->field()->setText(name);
    });
    column->addWidget(nameCard_);

    column->addSpacing(24);
    column->addStretch(1);
    timer_ = new RecordingTimerText(model_.timerAnchor(), nullptr, model_.env().clock().get());
    timer_->setObjectName(QStringLiteral("recordTimer"));
    timer_->setStyle(KavrelTextStyle::recordingTimer);
    timer_->setAlignment(Qt::AlignHCenter);
    timer_->setColor(mode_ == Mode::recording ? KavrelColor::textPrimary : KavrelColor::textSecondary);
    column->addWidget(timer_);
    column->addSpacing(24);
    column->addStretch(1);

    cards_ = new QVBoxLayout();
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(12);
    column->addLayout(cards_);

    micBar_ = new AudioSourceBar(Lucide::mic, QString(), AudioSourceBar::MeterSource::none(), {});
    micBar_->setObjectName(QStringLiteral("microphoneBar"));
    systemBar_ = new AudioSourceBar(Lucide::volume2, copy("mac.audio_system"), AudioSourceBar::MeterSource::none(), {});
    systemBar_->setObjectName(QStringLiteral("systemAudioBar"));
    // Live meters are attached in recording mode alone; the preparing and paused screens keep the
    // empty source given above. The callbacks capture the levels object, not the screen.
    if (mode_ == Mode::recording) {
        AudioLevelsModel* levels = &model_.levels();
        micBar_->setMeter(AudioSourceBar::MeterSource::live(
            [levels] { return levels->micLevel(); },
            [levels](LiveLevelMeter& meter) {
                meter.observe(levels, &AudioLevelsModel::micLevelChanged);
                levels->showsLevels(&meter);
            }));
        systemBar_->setMeter(AudioSourceBar::MeterSource::live(
            [levels] { return levels->systemLevel(); },
            [levels](LiveLevelMeter& meter) {
                meter.observe(levels, &AudioLevelsModel::systemLevelChanged);
                levels->showsLevels(&meter);
            }));
    }
    auto* bars = new QVBoxLayout();
    bars->setContentsMargins(0, 12, 0, 0);
    bars->setSpacing(12);
    bars->addWidget(micBar_);
    bars->addWidget(systemBar_);
    column->addLayout(bars);

    auto* cta = new QWidget();
    actions_ = new QVBoxLayout(cta);
    actions_->setContentsMargins(0, 0, 0, 0);
    actions_->setSpacing(12);
    // This creates the buttons but does not place them. refreshActions below adds them to the
    // layout, which also gives them their parent.
    buildActions();

    auto* screen = new V7Screen(448, true, content, cta, this);
    // The flexible spaces around the timer share the page's spare height.
    if (auto* page = qobject_cast<QBoxLayout*>(screen->column()->layout())) {
        page->setStretch(0, 1);
        page->setStretch(1, 0);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(screen);

    // The first fill has to come after buildActions, because refreshActions works on the buttons
    // made there. It also comes before the signals are connected, so later changes find a complete
    // screen.
    refreshCards();
    refreshBars();
    refreshActions();

    connect(&model_, &AppModel::phaseChanged, this, [this] {
        // A phase change answers a pending pause, so the flag is cleared before refreshActions
        // reads it. resumeSent_ is not touched here; the callback in resume clears it.
        pauseSent_ = false;
        refreshCards();
        refreshActions();
    });
    connect(&model_, &AppModel::warningsChanged, this, [this] { refreshCards(); });
    connect(&model_, &AppModel::timerAnchorChanged, this, [this] { refreshTimer(); });
    connect(&model_, &AppModel::microphonesChanged, this, [this] { refreshBars(); });
    connect(&model_, &AppModel::selectedMicrophoneIdChanged, this, [this] { refreshBars(); });
    connect(&model_, &AppModel::systemSourcesChanged, this, [this] { refreshBars(); });
}

QWidget* RecordScreen::buildStatusLine() {
    auto* line = new QWidget();
    line->setFixedHeight(32);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QString text;
    KavrelColor color = KavrelColor::textSecondary;
    switch (mode_) {
        case Mode::preparing:
            row->addWidget(new KavrelLoadingDots());
            text = copy("record.status_starting");
            break;
        case Mode::recording:
            row->addWidget(new FlowGlyph(FlowGlyph::Shape::circle, 10, KavrelColor::redSignal));
            text = copy("common.recording_bar_live");
            color = KavrelColor::textPrimary;
            break;
        case Mode::paused:
            row->addWidget(new FlowGlyph(FlowGlyph::Shape::circle, 10, KavrelColor::controlOff));
            text = copy("common.recording_bar_paused");
            break;
    }
    auto* label = new KavrelLabel(text, KavrelTextFormat::inter(15, 600), color);
    label->setObjectName(QStringLiteral("recordStatusText"));
    row->addWidget(label, 1);
    return line;
}

KavrelLineEdit* RecordScreen::nameField() const { return nameCard_->field(); }

QList<QWidget*> RecordScreen::statusCards() const {
    QList<QWidget*> cards;
    for (int i = 0; i < cards_->count(); ++i)
        if (QWidget* widget = cards_->itemAt(i)->widget()) cards.append(widget);
    return cards;
}

// The list follows the layout's order, which lets refreshActions compare it directly with
// wantedActions.
QList<KavrelButton*> RecordScreen::actionButtons() const {
    QList<KavrelButton*> buttons;
    for (int i = 0; i < actions_->count(); ++i)
        if (auto* button = qobject_cast<KavrelButton*>(actions_->itemAt(i)->widget())) buttons.append(button);
    return buttons;
}

void RecordScreen::refreshCards() {
    // The cards are rebuilt from nothing on each call, so their order is the order of the add
    // calls below and no card has to be updated in place.
    LayoutContent::clear(cards_);
    const Phase phase = model_.phase();
    const RecordingWarnings& warnings = model_.warnings();
    auto add = [this](Lucide icon, const QString& title, std::optional<QString> detail) {
        auto* card = new FlowStatusCard(icon, title, detail);
        card->setObjectName(QStringLiteral("statusCard"));
        cards_->addWidget(card);
    };
    // A paused screen gets exactly one card about the pause. A failed resume and a system
    // interruption have their own text; the other phases, resuming included, show the ordinary
    // pause card.
    if (mode_ == Mode::paused) {
        if (phase == Phase::resumeFailed)
            add(Lucide::micOff, copy("record.alert_resume_failed_paused_title"), copy("mac.rec_resume_failed_detail"));
        else if (phase == Phase::interruptedSystem)
            add(Lucide::phone, copy("record.alert_user_paused_title"), copy("mac.rec_interrupted_detail"));
        else
            add(Lucide::pause, copy("record.alert_user_paused_title"), copy("record.alert_user_paused_desc"));
    }
    // These checks are independent, so cards can stack. Recording with noAudio and
    // offlineBuffering set shows two: the silence card first, then the offline card from the end
    // of the method.
    if (mode_ == Mode::recording) {
        if (warnings.noAudio) add(Lucide::mic, copy("record.alert_silent_title"), copy("mac.rec_silent_detail"));
        if (warnings.deviceWarning)
            add(Lucide::audioWaveform, copy("mac.device_warning_title"), deviceWarningText(*warnings.deviceWarning));
        if (warnings.systemAudioFallback)
            add(Lucide::phone, copy("record.rec_callaudio_title"), copy("record.rec_callaudio_detail"));
    }
    // Storage and connection problems are shown in each mode, so they stand outside the mode
    // checks and come below the other cards.
    if (warnings.storageFailed) add(Lucide::triangleAlert, copy("mac.rec_storage_title"), copy("mac.rec_storage_detail"));
    if (warnings.offlineBuffering) add(Lucide::wifiOff, copy("record.toast_no_internet"), copy("mac.rec_offline_detail"));
}

void RecordScreen::refreshBars() {
    const auto& microphones = model_.microphones();
    // The general title stays when no listed microphone has the selected id, for example while the
    // list is empty.
    QString micTitle = copy("mac.audio_microphone");
    for (const AudioDevice& device : microphones) {
        if (device.id == model_.selectedMicrophoneId()) {
            micTitle = QString::fromStdString(device.name);
            break;
        }
    }
    micBar_->setTitle(micTitle);

    auto coordinator = model_.env().coordinator();
    QPointer<RecordScreen> self(this);
    std::vector<AudioMenuItem> micItems;
    for (const AudioDevice& device : microphones) {
        // The id is copied into the callback because the callback outlives this loop, and the
        // microphone list may have changed by the time the user picks an item.
        micItems.push_back({QString::fromStdString(device.name), [this, self, coordinator, id = device.id] {
                                // self turns null once the screen is destroyed, so a late pick
                                // returns before it touches model_ or this.
                                if (!self) return;
                                // The model gets the choice at once, and its change signal runs
                                // refreshBars, which renews the title. The switch itself runs
                                // through BackgroundCall.
                                model_.setSelectedMicrophoneId(id);
                                BackgroundCall::start(this, [coordinator, id] { coordinator->switchMicrophone(id); });
                            }});
    }
    micBar_->setItems(std::move(micItems));

    // The target is an app's source id in app mode and empty for the whole system and for off.
    auto switchSystem = [this, coordinator](SystemAudioMode mode, std::optional<std::string> target) {
        BackgroundCall::start(this, [coordinator, mode, target] { coordinator->switchSystemAudio(mode, target); });
    };
    std::vector<AudioMenuItem> systemItems;
    systemItems.push_back({copy("mac.audio_all_system"), [switchSystem] { switchSystem(SystemAudioMode::system, std::nullopt); }});
    for (const AudioDevice& source : model_.systemSources()) {
        // Sources without the "app:" prefix are skipped, and the id is passed on with the prefix
        // still in place. With three sources of which two are apps, the menu has four entries: all
        // sound, the two apps and off.
        if (!source.id.starts_with("app:")) continue;
        systemItems.push_back({QString::fromStdString(source.name),
                               [switchSystem, id = source.id] { switchSystem(SystemAudioMode::app, id); }});
    }
    systemItems.push_back({copy("mac.audio_off"), [switchSystem] { switchSystem(SystemAudioMode::off, std::nullopt); }});
    systemBar_->setItems(std::move(systemItems));
}

void RecordScreen::refreshTimer() { timer_->setAnchor(model_.timerAnchor()); }

// Creates just the buttons that the mode uses and leaves the other pointers null: preparing has no
// stop_, recording no resume_ and paused no pause_. Code that serves several modes, such as
// refreshActions and focusAction, has to allow for that.
void RecordScreen::buildActions() {
    auto make = [this](const char* key, const QString& name, KavrelButtonVariant variant) {
        auto* button = new KavrelButton(copy(key), {variant, KavrelButtonSize::xl, true});
        button->setObjectName(name);
        return button;
    };
    switch (mode_) {
        case Mode::preparing:
            waiting_ = make("record.status_starting", QStringLiteral("recordPreparingButton"), KavrelButtonVariant::secondary);
            waiting_->setLeading(new KavrelLoadingDots(), 10);
            waiting_->setEnabled(false);
            return;
        case Mode::recording:
            pause_ = make("record.pause_button", QStringLiteral("recordPauseButton"), KavrelButtonVariant::quiet);
            pause_->setLeading(new KavrelIcon(Lucide::pause, 18, KavrelColor::textSecondary), 8);
            connect(pause_, &QAbstractButton::clicked, this, &RecordScreen::pause);
            break;
        case Mode::paused:
            resume_ = make("record.resume_button", QStringLiteral("recordResumeButton"), KavrelButtonVariant::primary);
            connect(resume_, &QAbstractButton::clicked, this, &RecordScreen::resume);
            break;
    }
    stop_ = make("record.stop_finish_button", QStringLiteral("recordStopButton"), KavrelButtonVariant::secondary);
    stop_->setLeading(new FlowGlyph(FlowGlyph::Shape::roundedSquare, 18, KavrelColor::redSignal), 10);
    connect(stop_, &QAbstractButton::clicked, this, &RecordScreen::stop);
}

// Gives the buttons from top to bottom. Paused normally puts resume first; after a failed resume
// stop moves to the top, and refreshActions makes it the prominent one as well.
QList<KavrelButton*> RecordScreen::wantedActions() const {
    switch (mode_) {
        case Mode::preparing: return {waiting_};
        case Mode::recording: return {stop_, pause_};
        case Mode::paused:
            if (model_.phase() == Phase::resumeFailed) return {stop_, resume_};
            return {resume_, stop_};
    }
    return {};
}

void RecordScreen::styleStop(bool prominent) {
    const KavrelButtonVariant variant = prominent ? KavrelButtonVariant::primary : KavrelButtonVariant::secondary;
    // The style is set only when the variant differs, so a refresh that changes nothing leaves the
    // button alone.
    if (stop_->buttonStyle().variant != variant) stop_->setButtonStyle({variant, KavrelButtonSize::xl, true});
}

void RecordScreen::styleResume(bool prominent) {
    const KavrelButtonVariant variant = prominent ? KavrelButtonVariant::primary : KavrelButtonVariant::secondary;
    if (resume_->buttonStyle().variant != variant) resume_->setButtonStyle({variant, KavrelButtonSize::xl, true});
    // The spinner while resuming, else the play icon in the label's colour; changed only when it differs.
    const bool resuming = model_.phase() == Phase::resuming;
    const KavrelColor tint = prominent ? KavrelColor::textOnAccent : KavrelColor::textPrimary;
    // Three cases keep the leading widget right: resuming puts in the spinner unless it is already
    // there, an existing icon is just tinted again, and otherwise (no leading widget yet, or the
    // spinner after resuming) a new play icon is set.
    if (resuming) {
        if (!qobject_cast<KavrelLoadingDots*>(resume_->leading())) resume_->setLeading(new KavrelLoadingDots(), 10);
    } else if (auto* icon = qobject_cast<KavrelIcon*>(resume_->leading())) {
        icon->setTint(tint);
    } else {
        resume_->setLeading(new KavrelIcon(Lucide::play, 18, tint), 10);
    }
}

void RecordScreen::refreshActions() {
    const QList<KavrelButton*> wanted = wantedActions();
    const QList<KavrelButton*> shown = actionButtons();
    // On the first call shown is empty, so the buttons are added without arming the guards. Later
    // calls skip this block unless the order has changed, as when paused goes from {resume, stop}
    // to {stop, resume}.
    if (shown != wanted) {
        // Only the order changes, and moving a widget keeps its focus.
        for (KavrelButton* button : shown) actions_->removeWidget(button);
        for (KavrelButton* button : wanted) actions_->addWidget(button);
        // Stop and resume swap places (a resume that failed puts stop on top): neither takes
        // the rest of a double-click aimed at the other.
        if (!shown.isEmpty())
            for (KavrelButton* button : wanted) KavrelArrivalGuard::of(button)->arm();
    }
    if (mode_ == Mode::paused) {
        const bool resumeFailed = model_.phase() == Phase::resumeFailed;
        styleStop(resumeFailed);
        styleResume(!resumeFailed);
        // resumeSent_ covers the time between the press and the phase turning to resuming; with
        // the phase test alone, a refresh in that gap would enable the button again.
        resume_->setEnabled(model_.phase() != Phase::resuming && !resumeSent_);
    }
    // One pause at a time: the button stays off until the phase answers.
    if (pause_) pause_->setEnabled(!pauseSent_);
    // Comes last because the buttons' enabled state must be settled first. The focus goes back
    // only while the screen itself still holds it, so a user who has moved on to another widget is
    // not pulled back.
    if (parkedFocus_ != ActionSlot::none && hasFocus()) focusAction(parkedFocus_);
}

void RecordScreen::parkFocus(KavrelButton* button) {
    // A button turned off loses the focus to whatever comes next; the screen holds it meanwhile,
    // so it returns to this button, or to the one in its place on the next screen.
    if (!button->hasFocus()) return;
    parkedFocus_ = button == stop_ ? ActionSlot::stop : ActionSlot::pauseResume;
    setFocus(Qt::OtherFocusReason);
}

void RecordScreen::pause() {
    // The flag stops a second request even if another click arrives before the button is off.
    if (pauseSent_) return;
    pauseSent_ = true;
    // The focus must be parked before the button is disabled: disabling takes the focus away, and
    // parkFocus would then find nothing to keep.
    parkFocus(pause_);
    pause_->setEnabled(false);
    auto coordinator = model_.env().coordinator();
    BackgroundCall::start(this, [coordinator] { coordinator->pauseRecording(); }, [this] {
        // A refused pause leaves the phase as it was: offer the button again.
        if (model_.phase() != Phase::pausedUser) {
            pauseSent_ = false;
            refreshActions();
        }
    });
}

void RecordScreen::resume() {
    if (resumeSent_) return;
    resumeSent_ = true;
    parkFocus(resume_);
    resume_->setEnabled(false);
    auto coordinator = model_.env().coordinator();
    BackgroundCall::start(this, [coordinator] { coordinator->resumeRecording(); }, [this] {
        // Unlike pause, the flag is cleared whatever the outcome. refreshActions then decides from
        // the phase: the button stays off while it is still resuming and comes back on otherwise,
        // for example after resumeFailed.
        resumeSent_ = false;
        refreshActions();
    });
}

void RecordScreen::stop() {
    auto coordinator = model_.env().coordinator();
    // stop_ exists in the recording and paused modes alone, so what passes this branch is a stop
    // from pause. While recording, stopTapped is called directly instead of through
    // BackgroundCall.
    if (mode_ == Mode::recording) {
        coordinator->stopTapped();
        return;
    }
    BackgroundCall::start(this, [coordinator] { coordinator->stopFromPause(); });
}

RecordScreen::ActionSlot RecordScreen::focusedAction() const {
    // Asks the window which widget holds its focus instead of calling hasFocus on each button, so
    // the answer also holds while the window is not active. The null check must come first, as a
    // null focus would equal a button pointer that this mode left null.
    const QWidget* focus = window()->focusWidget();
    if (!focus) return ActionSlot::none;
    if (focus == stop_) return ActionSlot::stop;
    if (focus == pause_ || focus == resume_) return ActionSlot::pauseResume;
    // The screen holds the focus for a button that was turned off, so the parked slot is the
    // answer. RecordingFlowOverlay passes it to focusAction on the next record screen.
    if (focus == this) return parkedFocus_;
    return ActionSlot::none;
}

void RecordScreen::focusAction(ActionSlot slot) {
    KavrelButton* button = nullptr;
    if (slot == ActionSlot::stop) button = stop_;
    // At most one of the two exists, so a slot saved as pause on the recording screen lands on
    // resume on the paused one. The preparing screen has neither and returns below.
    if (slot == ActionSlot::pauseResume) button = pause_ ? pause_ : resume_;
    if (!button) return;
    if (button->isEnabled()) {
        parkedFocus_ = ActionSlot::none;
        button->setFocus(Qt::OtherFocusReason);
    } else {
        // A disabled button cannot take the focus, so the slot is remembered and the screen holds
        // the focus until refreshActions finds the button enabled.
        parkedFocus_ = slot;
        setFocus(Qt::OtherFocusReason);
    }
}

void RecordScreen::commitMeetingName() { pushMeetingName(); }

void RecordScreen::pushMeetingName() {
    // Trimming happens on the way out and the model keeps the text as typed, so a space typed
    // between two words is not removed from the field. A name of blanks alone is handed over as
    // empty.
    const std::string name = meetingNameTrimmed(QString::fromStdString(model_.meetingName())).toStdString();
    model_.env().coordinator()->updateShare([name](ShareComposer& share) { share.meetingName = name; });
}

bool RecordScreen::eventFilter(QObject* watched, QEvent* event) {
    // The filter just observes: the event goes on to the base class, and the field still handles
    // its own loss of focus.
    if (watched == nameCard_->field() && event->type() == QEvent::FocusOut) commitMeetingName();
    return QWidget::eventFilter(watched, event);
}

}  // namespace kavrel
