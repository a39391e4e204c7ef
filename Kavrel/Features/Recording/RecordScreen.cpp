#include "Kavrel/Features/Recording/RecordScreen.hpp"

#include "Kavrel/App/AppEnvironment.hpp"
#include "Kavrel/App/AppModel.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/DesignSystem/LiveLevelMeter.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"
#include "Kavrel/DesignSystem/V7Screen.hpp"
#include "Kavrel/Features/Recording/AudioSourceBar.hpp"
#include "Kavrel/Features/Recording/BackgroundCall.hpp"
#include "Kavrel/Features/Recording/FlowGlyph.hpp"
#include "Kavrel/Features/Recording/FlowStatusCard.hpp"
#include "Kavrel/Features/Recording/MeetingNameCard.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {
namespace {

using Phase = RecordingPhase;

// Spaces and tabs only: a line break in a pasted name is the user's own.
QString meetingNameTrimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

}  // namespace

RecordScreen::RecordScreen(AppModel& model, Mode mode, QWidget* parent) : QWidget(parent), model_(model), mode_(mode) {
    setObjectName(QStringLiteral("recordScreen"));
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
    nameCard_->field()->installEventFilter(this);
    connect(nameCard_->field(), &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setMeetingName(text.toStdString()); });
    connect(nameCard_->field(), &QLineEdit::returnPressed, this, [this] {
        commitMeetingName();
        nameCard_->field()->clearFocus();
    });
    connect(&model_, &AppModel::meetingNameChanged, this, [this] {
        const QString name = QString::fromStdString(model_.meetingName());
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
    if (mode_ == Mode::recording) {
        AudioLevelsModel* levels = &model_.levels();
        micBar_->setMeter(AudioSourceBar::MeterSource::live(
            [levels] { return levels->micLevel(); },
            [levels](LiveLevelMeter& meter) { meter.observe(levels, &AudioLevelsModel::micLevelChanged); }));
        systemBar_->setMeter(AudioSourceBar::MeterSource::live(
            [levels] { return levels->systemLevel(); },
            [levels](LiveLevelMeter& meter) { meter.observe(levels, &AudioLevelsModel::systemLevelChanged); }));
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

    auto* screen = new V7Screen(448, true, content, cta, this);
    // The flexible spaces around the timer share the page's spare height.
    if (auto* page = qobject_cast<QBoxLayout*>(screen->column()->layout())) {
        page->setStretch(0, 1);
        page->setStretch(1, 0);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(screen);

    refreshCards();
    refreshBars();
    refreshActions();

    connect(&model_, &AppModel::phaseChanged, this, [this] {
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

QList<KavrelButton*> RecordScreen::actionButtons() const {
    QList<KavrelButton*> buttons;
    for (int i = 0; i < actions_->count(); ++i)
        if (auto* button = qobject_cast<KavrelButton*>(actions_->itemAt(i)->widget())) buttons.append(button);
    return buttons;
}

void RecordScreen::refreshCards() {
    LayoutContent::clear(cards_);
    const Phase phase = model_.phase();
    const RecordingWarnings& warnings = model_.warnings();
    auto add = [this](Lucide icon, const QString& title, std::optional<QString> detail) {
        auto* card = new FlowStatusCard(icon, title, detail);
        card->setObjectName(QStringLiteral("statusCard"));
        cards_->addWidget(card);
    };
    if (mode_ == Mode::paused) {
        if (phase == Phase::resumeFailed)
            add(Lucide::micOff, copy("record.alert_resume_failed_paused_title"), copy("mac.rec_resume_failed_detail"));
        else if (phase == Phase::interruptedSystem)
            add(Lucide::phone, copy("record.alert_user_paused_title"), copy("mac.rec_interrupted_detail"));
        else
            add(Lucide::pause, copy("record.alert_user_paused_title"), copy("record.alert_user_paused_desc"));
    }
    if (mode_ == Mode::recording) {
        if (warnings.noAudio) add(Lucide::mic, copy("record.alert_silent_title"), copy("mac.rec_silent_detail"));
        if (warnings.deviceWarning)
            add(Lucide::audioWaveform, copy("mac.device_warning_title"), QString::fromStdString(*warnings.deviceWarning));
        if (warnings.systemAudioFallback)
            add(Lucide::phone, copy("record.rec_callaudio_title"), copy("record.rec_callaudio_detail"));
    }
    if (warnings.storageFailed) add(Lucide::triangleAlert, copy("mac.rec_storage_title"), copy("mac.rec_storage_detail"));
    if (warnings.offlineBuffering) add(Lucide::wifiOff, copy("record.toast_no_internet"), copy("mac.rec_offline_detail"));
}

void RecordScreen::refreshBars() {
    const auto& microphones = model_.microphones();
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
        micItems.push_back({QString::fromStdString(device.name), [this, self, coordinator, id = device.id] {
                                if (!self) return;
                                model_.setSelectedMicrophoneId(id);
                                BackgroundCall::start(this, [coordinator, id] { coordinator->switchMicrophone(id); });
                            }});
    }
    micBar_->setItems(std::move(micItems));

    auto switchSystem = [this, coordinator](SystemAudioMode mode, std::optional<std::string> target) {
        BackgroundCall::start(this, [coordinator, mode, target] { coordinator->switchSystemAudio(mode, target); });
    };
    std::vector<AudioMenuItem> systemItems;
    systemItems.push_back({copy("mac.audio_all_system"), [switchSystem] { switchSystem(SystemAudioMode::system, std::nullopt); }});
    for (const AudioDevice& source : model_.systemSources()) {
        if (!source.id.starts_with("app:")) continue;
        systemItems.push_back({QString::fromStdString(source.name),
                               [switchSystem, id = source.id] { switchSystem(SystemAudioMode::app, id); }});
    }
    systemItems.push_back({copy("mac.audio_off"), [switchSystem] { switchSystem(SystemAudioMode::off, std::nullopt); }});
    systemBar_->setItems(std::move(systemItems));
}

void RecordScreen::refreshTimer() { timer_->setAnchor(model_.timerAnchor()); }

KavrelButton* RecordScreen::stopButton(bool prominent) {
    const KavrelButtonVariant variant = prominent ? KavrelButtonVariant::primary : KavrelButtonVariant::secondary;
    auto* button = new KavrelButton(copy("record.stop_finish_button"), {variant, KavrelButtonSize::xl, true});
    button->setObjectName(QStringLiteral("recordStopButton"));
    button->setLeading(new FlowGlyph(FlowGlyph::Shape::roundedSquare, 18, KavrelColor::redSignal), 10);
    return button;
}

KavrelButton* RecordScreen::resumeButton(bool prominent) {
    const KavrelButtonVariant variant = prominent ? KavrelButtonVariant::primary : KavrelButtonVariant::secondary;
    auto* button = new KavrelButton(copy("record.resume_button"), {variant, KavrelButtonSize::xl, true});
    button->setObjectName(QStringLiteral("recordResumeButton"));
    const bool resuming = model_.phase() == Phase::resuming;
    if (resuming) {
        button->setLeading(new KavrelLoadingDots(), 10);
        button->setEnabled(false);
    } else {
        button->setLeading(
            new KavrelIcon(Lucide::play, 18, prominent ? KavrelColor::textOnAccent : KavrelColor::textPrimary), 10);
    }
    auto coordinator = model_.env().coordinator();
    connect(button, &QAbstractButton::clicked, this, [this, button, coordinator] {
        button->setEnabled(false);
        BackgroundCall::start(this, [coordinator] { coordinator->resumeRecording(); }, [this] { refreshActions(); });
    });
    return button;
}

void RecordScreen::refreshActions() {
    LayoutContent::clear(actions_);
    auto coordinator = model_.env().coordinator();
    switch (mode_) {
        case Mode::preparing: {
            auto* waiting = new KavrelButton(copy("record.status_starting"),
                                             {KavrelButtonVariant::secondary, KavrelButtonSize::xl, true});
            waiting->setObjectName(QStringLiteral("recordPreparingButton"));
            waiting->setLeading(new KavrelLoadingDots(), 10);
            waiting->setEnabled(false);
            actions_->addWidget(waiting);
            break;
        }
        case Mode::recording: {
            auto* stop = stopButton(false);
            connect(stop, &QAbstractButton::clicked, this, [coordinator] { coordinator->stopTapped(); });
            actions_->addWidget(stop);
            auto* pause = new KavrelButton(copy("record.pause_button"),
                                           {KavrelButtonVariant::quiet, KavrelButtonSize::xl, true});
            pause->setObjectName(QStringLiteral("recordPauseButton"));
            pause->setLeading(new KavrelIcon(Lucide::pause, 18, KavrelColor::textSecondary), 8);
            // One pause at a time: the button stays off until the phase answers.
            pause->setEnabled(!pauseSent_);
            connect(pause, &QAbstractButton::clicked, this, [this, pause, coordinator] {
                if (pauseSent_) return;
                pauseSent_ = true;
                pause->setEnabled(false);
                BackgroundCall::start(this, [coordinator] { coordinator->pauseRecording(); }, [this] {
                    // A refused pause leaves the phase as it was: offer the button again.
                    if (model_.phase() != Phase::pausedUser) {
                        pauseSent_ = false;
                        refreshActions();
                    }
                });
            });
            actions_->addWidget(pause);
            break;
        }
        case Mode::paused: {
            const bool resumeFailed = model_.phase() == Phase::resumeFailed;
            auto stopAction = [this, coordinator] {
                BackgroundCall::start(this, [coordinator] { coordinator->stopFromPause(); });
            };
            if (resumeFailed) {
                auto* stop = stopButton(true);
                connect(stop, &QAbstractButton::clicked, this, stopAction);
                actions_->addWidget(stop);
                actions_->addWidget(resumeButton(false));
            } else {
                actions_->addWidget(resumeButton(true));
                auto* stop = stopButton(false);
                connect(stop, &QAbstractButton::clicked, this, stopAction);
                actions_->addWidget(stop);
            }
            break;
        }
    }
}

void RecordScreen::commitMeetingName() { pushMeetingName(); }

void RecordScreen::pushMeetingName() {
    const std::string name = meetingNameTrimmed(QString::fromStdString(model_.meetingName())).toStdString();
    model_.env().coordinator()->updateShare([name](ShareComposer& share) { share.meetingName = name; });
}

bool RecordScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameCard_->field() && event->type() == QEvent::FocusOut) commitMeetingName();
    return QWidget::eventFilter(watched, event);
}

}  // namespace kavrel
