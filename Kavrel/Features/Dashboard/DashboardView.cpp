/*
 * Builds the home screen's column of blocks once and then keeps it in step with the model. Model
 * signals lead to refresh(), which updates texts, visibility, hints, entrance order and tab order
 * in one pass. The first show starts a gate that opens when profile and tips are known or its
 * deadline passes; openGate() then lets the blocks enter and allows hints to appear. Dismissing a
 * hint or pressing start writes its state to the key-value store and has the model refresh it, so
 * the hints follow the model and not the click itself.
 */
#include "Kavrel/Features/Dashboard/DashboardView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelScreenEnter.hpp"
#include "Kavrel/DesignSystem/RecordControl.hpp"
#include "Kavrel/DesignSystem/TabOrder.hpp"
#include "Kavrel/Features/Dashboard/DashboardBanners.hpp"
#include "Kavrel/Features/Dashboard/DashboardCoachmarks.hpp"
#include "Kavrel/Features/Dashboard/DashboardGreeting.hpp"
#include "Kavrel/Features/Shared/DashboardProcessingCard.hpp"
#include "Kavrel/Features/Dashboard/DashboardTipCard.hpp"
#include "Kavrel/Features/Dashboard/RecordOptionsRow.hpp"
#include "Kavrel/Features/Dashboard/StartBlockerView.hpp"
#include "Kavrel/Features/Shared/AudioTestController.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/EersteBeeldPoort.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QDateTime>
#include <QHideEvent>
#include <QPainter>
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace kavrel {

namespace {

// A block of the column with room below (or above) it.
QWidget* slot(const char* name, QMargins margins) {
    // Margins come as left, top, right, bottom: {0, 0, 0, 24} leaves room below, {0, 16, 0, 0}
    // above. The room belongs to the holder, so hiding a block takes its room away as well. The
    // holder gets its parent when it is added to the column.
    auto* holder = new QWidget;
    holder->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    return holder;
}

}  // namespace

// The widgets come first, the signal connections after them and refresh() last, because refresh()
// uses nearly every widget made here through pointers that have no value until then.
DashboardView::DashboardView(AppModel& model, MainWindowHooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("dashboardView"));
    // It paints every pixel of its own: what lies under it is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new KavrelScrollArea;
    scroll_->setObjectName(QStringLiteral("dashboardScroll"));
    // The thin bar shows only when the page is taller than the window, so the start control at
    // its foot can always be reached.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll_);

    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* columnWidget = new QWidget;
    columnWidget->setObjectName(QStringLiteral("dashboardColumn"));
    columnWidget->setMaximumWidth(dashboardMaxWidth);
    centring->addWidget(columnWidget, 1);
    column_ = new QVBoxLayout(columnWidget);
    column_->setContentsMargins(24, 40, 24, 24);
    column_->setSpacing(0);
    scroll_->setContent(page);

    const auto& copy = KavrelCopy::shared();

    // Banners.
    auto* bannerSlot = slot("bannerSlot", {0, 0, 0, 16});
    banners_ = new DashboardBanners(model_, hooks_.checkForUpdates);
    bannerSlot->layout()->addWidget(banners_);
    column_->addWidget(bannerSlot);

    // Greeting.
    auto* greetingSlot = slot("greetingSlot", {0, 0, 0, 24});
    auto greetingFormat = KavrelTextFormat::of(KavrelTextStyle::display);
    greetingFormat.lineSpacing = 2;
    greeting_ = new KavrelLabel(QString(), greetingFormat, KavrelColor::textPrimary);
    greeting_->setObjectName(QStringLiteral("dashboardGreeting"));
    greeting_->setWrapping(true);
    greetingSlot->layout()->addWidget(greeting_);
    column_->addWidget(greetingSlot);

    // Activity: the newest recording with its hint below.
    activity_ = slot("activitySlot", {0, 0, 0, 24});
    activityLayout_ = static_cast<QVBoxLayout*>(activity_->layout());
    column_->addWidget(activity_);
    // Room under a hint of the activity block, which goes in between when due.
    hintGap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->addSpacerItem(hintGap_);

    // Tip.
    tipSlot_ = slot("tipSlot", {0, 0, 0, 24});
    tipCard_ = new DashboardTipCard(model_, hooks_.openLink);
    // The answer waits for the next turn of the event loop, because the card can report halfway
    // through closing, before its undo flag is set. Refreshing then sees the finished state. The
    // weak pointer expires with this view's members, which go before the child widgets do, so a
    // late report from the card does nothing.
    tipCard_->onStateChanged = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) QTimer::singleShot(0, this, &DashboardView::refresh);
    };
    tipSlot_->layout()->addWidget(tipCard_);
    column_->addWidget(tipSlot_);

    // Start blocker.
    blockerSlot_ = slot("blockerSlot", {0, 16, 0, 0});
    column_->addWidget(blockerSlot_);

    // The fixed 24 points remain when the page is full; the stretch takes up spare height and
    // keeps the start control at the foot.
    column_->addSpacing(24);
    column_->addStretch(1);

    // Centred in a row, so the bubble's height follows the width it really gets.
    firstCoachSlot_ = slot("firstCoachSlot", {0, 0, 0, 20});
    firstCoachRow_ = new QHBoxLayout();
    firstCoachRow_->setContentsMargins(0, 0, 0, 0);
    // Two equal stretches with nothing between them yet: syncCoachmarks() inserts the bubble at
    // index 1, which centres it.
    firstCoachRow_->addStretch(1);
    firstCoachRow_->addStretch(1);
    static_cast<QVBoxLayout*>(firstCoachSlot_->layout())->addLayout(firstCoachRow_);
    column_->addWidget(firstCoachSlot_);

    // The start control and the sound sources.
    actionZone_ = new QWidget;
    actionZone_->setObjectName(QStringLiteral("actionZone"));
    auto* zone = new QVBoxLayout(actionZone_);
    zone->setContentsMargins(0, 0, 0, 0);
    zone->setSpacing(12);
    startControl_ = new RecordControl(RecordControl::Mode::start, copy.text("dashboard.start_recording"), false, false,
                                      [this] { startPressed(); });
    startControl_->setObjectName(QStringLiteral("startRecordingControl"));
    startControl_->setAccessibleName(copy.text("dashboard.start_recording"));
    zone->addWidget(startControl_, 0, Qt::AlignHCenter);
    // The hook is optional; without it the sources row works with a plain AudioTestController.
    auto* tester = hooks_.makeLevelTester ? hooks_.makeLevelTester() : new AudioTestController();
    recordOptions_ = new RecordOptionsRow(model_, tester);
    zone->addWidget(recordOptions_, 0, Qt::AlignHCenter);
    column_->addWidget(actionZone_);

    // Each block starts out not entered and waits for openGate(). The names are keys shared with
    // staggerIndex(), so a new block needs the same name in both places; a name missing there gets
    // position 0. Hint bubbles are left out, as they animate themselves.
    for (auto [name, block] : std::initializer_list<std::pair<const char*, QWidget*>>{
             {"banners", bannerSlot}, {"groet", greetingSlot}, {"activiteit", activity_},
             {"tips", tipSlot_}, {"blokkade", blockerSlot_}, {"actiezone", actionZone_}}) {
        enters_[name] = kavrelScreenEnter(block, false, 0);
    }

    // Several of these can fire for one change, so refresh() must bear being run repeatedly. The
    // list only compiles while all of these signals have the same signature.
    for (auto signal : {&AppModel::profileChanged, &AppModel::sessionExpiredChanged, &AppModel::updateStatusChanged,
                        &AppModel::micPermissionChanged, &AppModel::systemAudioPermissionChanged,
                        &AppModel::audioCapturePermissionChanged, &AppModel::systemAudioModeChanged,
                        &AppModel::detectedMeetingAppChanged, &AppModel::dashboardActivityChanged,
                        &AppModel::tipsChanged, &AppModel::tipsEnabledChanged, &AppModel::startBlockerChanged,
                        &AppModel::educationChanged, &AppModel::phaseChanged}) {
        connect(&model_, signal, this, &DashboardView::refresh);
    }
    // Signing in needs the hints' state set up before the refresh reads it; signing out only needs
    // the refresh.
    connect(&model_, &AppModel::isSignedInChanged, this, [this] {
        if (model_.isSignedIn()) model_.initializeDashboardEducation();
        refresh();
    });
    refresh();
}

DashboardView::~DashboardView() {
    *alive_ = false;
    // The gate's callback calls openGate() on this view, so the wait ends before the members are
    // destroyed.
    if (poort_) poort_->stop();
}

// Reads the environment's clock, not the system's directly, and lets QDateTime turn it into local
// time: 14:59 local gives 14.
int DashboardView::currentHour() const {
    const auto now = model_.env().clock()->now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).time().hour();
}

// tipsBekend_ means the tips have been looked up, not that there are any, and once set it stays
// set. The profile can go away again, so this can fall back to false.
bool DashboardView::eersteBeeldKlaar() const { return model_.profile().has_value() && tipsBekend_; }

// At most one of the three hints is due at a time: this one needs an empty activity list, the
// other two need an entry in it, and the report settings hint gives way to the processing hint. A
// refused start also holds this one back, leaving the foot of the page to the explanation.
bool DashboardView::firstRecordingCoachVisible() const {
    return model_.educationFirstRecordingPending() && model_.dashboardActivity().empty() &&
           !model_.startBlocker().has_value();
}

bool DashboardView::processingCoachVisible() const {
    return model_.educationProcessingStatusPending() && !model_.dashboardActivity().empty();
}

bool DashboardView::reportSettingsTipVisible() const {
    return model_.educationReportSettingsPending() && !model_.dashboardActivity().empty() && !processingCoachVisible();
}

// Hints go before tips: while one is due no tip is called for, even if the gate has not let the
// hint appear yet.
bool DashboardView::tipsConditionHolds() const {
    return !firstRecordingCoachVisible() && !processingCoachVisible() && !reportSettingsTipVisible() &&
           !model_.tips().empty();
}

bool DashboardView::showsTipSlot() const {
    // The slot stays while the undo notice is live, so the undo can be reached.
    return tipsConditionHolds() || tipCard_->showsUndo();
}

std::map<std::string, int> DashboardView::staggerIndex() const {
    // Counts only blocks on show, so the entrance has no pauses for missing ones: with just a
    // greeting, a tip and the start control they get 0, 1 and 2. The statements must keep the
    // column's order from top to bottom, since each takes the next number.
    std::map<std::string, int> index;
    int position = 0;
    if (DashboardBanners::anyApplies(model_)) index["banners"] = position++;
    index["groet"] = position++;
    if (!model_.dashboardActivity().empty()) index["activiteit"] = position++;
    if (showsTipSlot()) index["tips"] = position++;
    if (model_.startBlocker()) index["blokkade"] = position++;
    index["actiezone"] = position++;
    return index;
}

void DashboardView::refresh() {
    // Existing widgets are updated and not rebuilt, so a refresh keeps their state. The greeting
    // follows the clock only when something causes a refresh; no timer here watches the hour.
    greeting_->setText(DashboardGreeting::text(currentHour(), model_.profile()));

    const auto& items = model_.dashboardActivity();
    activity_->setVisible(!items.empty());
    syncProcessingCard(items);

    // Before the first show no cursor has been drawn, so the constructor's refresh uses 0. After
    // that the number stays the same for the life of the view, and coming back to the screen
    // doesn't turn the tip.
    tipCard_->setTips(model_.tips(), tipCursor_.value_or(0));
    tipSlot_->setVisible(showsTipSlot());

    // The blocker's view is made on first need and then reused. When the blocker clears, only the
    // slot is hidden, so startBlocker() still returns the old widget; ask the model whether one
    // applies.
    if (const auto& blocker = model_.startBlocker()) {
        if (!blocker_) {
            blocker_ = new StartBlockerView(model_, *blocker);
            blockerSlot_->layout()->addWidget(blocker_);
        } else {
            blocker_->setBlocker(*blocker);
        }
    }
    blockerSlot_->setVisible(model_.startBlocker().has_value());

    startControl_->setEnabled(model_.canStartFromUI());
    syncCoachmarks();

    const auto index = staggerIndex();
    for (auto& [name, enter] : enters_) {
        const auto found = index.find(name);
        enter->setIndex(found == index.end() ? 0 : found->second);
    }

    // Only the step from not ready to ready is passed on, not every refresh while ready. Without a
    // gate, as in the constructor or while hidden, nothing is sent; showEvent() covers data that
    // was ready beforehand.
    const bool klaar = eersteBeeldKlaar();
    if (klaar && !wasKlaar_ && poort_) poort_->dataBinnen();
    wasKlaar_ = klaar;
    // Banners and the processing card come after the page was built: Tab reaches them in the
    // page's order, not after the start control and the sources.
    TabOrder::followLayout(column_->parentWidget());
}

void DashboardView::syncProcessingCard(const std::vector<DashboardActivityItem>& items) {
    // The pointer is cleared at once although the card is deleted later, so a refresh in between
    // makes a new card instead of updating one on its way out.
    if (items.empty()) {
        if (processingCard_) {
            processingCard_->hide();
            processingCard_->deleteLater();
            processingCard_ = nullptr;
        }
        return;
    }
    const auto& first = items.front();
    const auto delivered = [](const DashboardActivityItem& item) {
        return item.phase == DashboardActivityPhase::delivered;
    };
    // Counts the recordings still under way besides the one on the card. With the first busy, the
    // second delivered and the third busy, busy is 2 and others is 1; had the first been
    // delivered, only the third would count, again giving 1.
    const int busy = int(std::count_if(items.begin(), items.end(), [&](const auto& item) { return !delivered(item); }));
    const int others = std::max(0, busy - (delivered(first) ? 0 : 1));
    if (!processingCard_) {
        processingCard_ = new DashboardProcessingCard(first, others, true, true, std::nullopt);
        activityLayout_->insertWidget(0, processingCard_);
        processingCard_->show();
    } else {
        // The same card takes the newer state, keeping whether it is open and what it announced.
        processingCard_->setOtherActiveCount(others);
        processingCard_->setItem(first);
    }
}

void DashboardView::syncCoachmarks() {
    // Deletion is put off because this can run from inside the bubble's own dismiss callback, by
    // way of writeEducation() and the model. Clearing the pointer lets a later pass create a fresh
    // bubble.
    auto drop = [](QPointer<FloatingCoachmark>& mark) {
        if (!mark) return;
        mark->hide();
        mark->deleteLater();
        mark = nullptr;
    };
    // No hint appears before the gate opens, and a hint that is no longer due is dropped on the
    // same pass. The predicates themselves ignore the gate, so tips already give way to a hint
    // that is still waiting.
    const bool status = poortOpen_ && processingCoachVisible();
    const bool settings = poortOpen_ && !status && reportSettingsTipVisible();
    if (status && !statusCoach_) {
        statusCoach_ = DashboardCoachmarks::processingStatus([this] { writeEducation("processing-status", "dismissed"); });
        // The position is looked up each time and lands between the activity block and hintGap_,
        // so the gap always ends up under the hint.
        column_->insertWidget(column_->indexOf(activity_) + 1, statusCoach_);
    } else if (!status) {
        drop(statusCoach_);
    }
    if (settings && !settingsCard_) {
        settingsCard_ = DashboardCoachmarks::reportSettings(
            [this] { writeEducation("report-settings", "dismissed"); },
            [this] {
                writeEducation("report-settings", "completed");
                // The part of settings to open is set before the switch to settings, so it is
                // already in place when the switch is announced.
                model_.setRequestedSettingsSection(SettingsSection::reportOptions);
                model_.setRequestedSection(SidebarSection::settings);
            });
        column_->insertWidget(column_->indexOf(activity_) + 1, settingsCard_);
    } else if (!settings) {
        drop(settingsCard_);
    }
    // A due hint gets 12 points under the card (also before it shows) and 24 under itself. It
    // stands in the column itself, not in the card's block: its shadow needs the column's room
    // on either side, which the block would cut off square.
    const bool hinted = processingCoachVisible() || reportSettingsTipVisible();
    // Read after the hints are made or dropped, so the gap matches what is really there. Due and
    // shown gives 12 above the hint and 24 below; due but waiting for the gate gives 12 and 0; not
    // due gives 24 and 0.
    const bool hintShown = statusCoach_ || settingsCard_;
    activityLayout_->setContentsMargins(0, 0, 0, hinted ? 12 : 24);
    hintGap_->changeSize(0, hintShown ? 24 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer's new size has no effect until its layout is invalidated.
    column_->invalidate();

    const bool first = poortOpen_ && firstRecordingCoachVisible();
    if (first && !firstCoach_) {
        firstCoach_ = DashboardCoachmarks::firstRecording([this] { writeEducation("first-recording", "dismissed"); });
        firstCoachRow_->insertWidget(1, firstCoach_);
    } else if (!first) {
        drop(firstCoach_);
    }
    firstCoachSlot_->setVisible(first);
}

void DashboardView::writeEducation(std::string_view hint, const char* state) {
    // Without a key there is nowhere to keep the state, so nothing is written and the hint stays
    // as it was. After a write the model is asked to refresh, since the hints are decided from its
    // flags and not from the store directly.
    const auto key = model_.educationKey(hint);
    if (!key) return;
    model_.env().keyValueStore()->setString(std::string(state), *key);
    model_.refreshDashboardEducation();
}

void DashboardView::startPressed() {
    // Written first, so the hint retires even when the start is then refused.
    writeEducation("first-recording", "completed");
    model_.startRecording();
}

void DashboardView::openGate() {
    // The gate opens once in the life of the view and never closes. A later show builds a new
    // waiting object, whose call ends here, so blocks that have entered don't enter again.
    if (poortOpen_) return;
    // Set before refresh(), because syncCoachmarks() holds every hint back while this is false.
    poortOpen_ = true;
    for (auto& [name, enter] : enters_) enter->setEntered(true);
    refresh();
}

void DashboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Returning from a minimised window is spontaneous and neither reloads anything nor restarts
    // the wait.
    if (event->spontaneous()) return;
    model_.initializeDashboardEducation();
    model_.reloadDashboardActivity();
    // Cached tips count as known, so with a profile present the gate need not wait for the load
    // below.
    if (model_.loadCachedTips()) tipsBekend_ = true;
    if (!tipCursor_) tipCursor_ = model_.nextTipCursor();
    if (!poort_) {
        // Gives the gate its timer: it runs the action once after the given seconds (0.45 becomes
        // 450 ms) and returns a function that cancels it. The guard turns cancelling into nothing
        // once the timer has fired and been deleted.
        auto wekker = [this](double seconds, std::function<void()> action) -> std::function<void()> {
            auto* timer = new QTimer(this);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [action, timer] {
                // Deletion waits for the event loop, so the timer and the action stored in its
                // connection stay alive while the action runs.
                timer->deleteLater();
                action();
            });
            timer->start(int(seconds * 1000));
            QPointer<QTimer> guard(timer);
            return [guard] {
                if (guard) {
                    guard->stop();
                    guard->deleteLater();
                }
            };
        };
        poort_ = std::make_unique<EersteBeeldPoort>(EersteBeeldPoort::deadline, wekker, [this] { openGate(); });
        if (eersteBeeldKlaar()) {
            // Queued, so the refresh at the end of this method has set the entrance order before
            // the gate can open. A hide may come in between, hence the second look at poort_.
            QTimer::singleShot(0, this, [this] {
                if (poort_) poort_->dataBinnen();
            });
        }
    }
    // The answer can come after the view is gone; the weak pointer has expired by then and the
    // callback leaves everything alone.
    model_.loadTips([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        tipsBekend_ = true;
        refresh();
    });
    // Data that is ready by now has been dealt with above, so the refresh below must not take it
    // for a new arrival.
    wasKlaar_ = eersteBeeldKlaar();
    refresh();
}

void DashboardView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // Ends a wait still going on, so blocks don't enter on a hidden screen. The next show starts a
    // new wait; poortOpen_ keeps what was already opened.
    if (poort_) poort_->stop();
    poort_.reset();
}

void DashboardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Must cover the whole widget: with WA_OpaquePaintEvent Qt clears nothing first, so a pixel
    // left out would show stale content.
    painter.fillRect(rect(), KavrelColor::canvas.color());
}

}  // namespace kavrel
