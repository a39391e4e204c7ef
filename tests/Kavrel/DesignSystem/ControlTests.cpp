/*
 * Builds the design system's cards, toggles, meters, labels, messages and scroll areas as real
 * widgets, drives them with synthetic clicks and setters, and reads back their state, geometry or
 * drawn pixels. Expected values are worked numbers or come from a second widget made afresh in the
 * same state. The tests share two process-wide settings, the appearance and the reduced-motion
 * override, so one that changes either sets it back once its check is done. Checks without a wait,
 * such as the thumb that jumps, count on reduced motion being on when they start. Classes with
 * Q_OBJECT stand at namespace scope because moc cannot handle local ones.
 */
#include "Kavrel/DesignSystem/InitialSquare.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelCard.hpp"
#include "Kavrel/DesignSystem/KavrelCheckShape.hpp"
#include "Kavrel/DesignSystem/KavrelCheckbox.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelListRow.hpp"
#include "Kavrel/DesignSystem/KavrelProgress.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/DesignSystem/KavrelScreenEnter.hpp"
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include "Kavrel/DesignSystem/KavrelShadowCaster.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/LevelMeter.hpp"
#include "Kavrel/DesignSystem/LiveLevelMeter.hpp"
#include "Kavrel/DesignSystem/RecordControl.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/DesignSystem/V7PillToggle.hpp"
#include "Kavrel/DesignSystem/V7Segmented.hpp"
#include "Kavrel/DesignSystem/V7Square.hpp"
#include "Kavrel/DesignSystem/WaveformView.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/HangGuard.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {
// Each option is a value followed by its label. The tests compare selection() with the lower-case
// value, so the two differ in case to show which one is reported.
std::vector<V7Segmented::Option> threeOptions() {
    return {{QStringLiteral("licht"), QStringLiteral("Licht")},
            {QStringLiteral("donker"), QStringLiteral("Donker")},
            {QStringLiteral("systeem"), QStringLiteral("Systeem")}};
}
}  // namespace

// The shadow is a widget of its own, found among the page's descendants, so hiding the card does
// not by itself take the shadow away. The test goes through both orders that can leave the two out
// of step: the card hidden, and later shown, while the page is not on screen.
TEST(KavrelCardShadowTest, TheShadowGoesWithItsCardAlsoOnAPageNotYetShown) {
    QWidget window;
    auto* windowColumn = new QVBoxLayout(&window);
    window.resize(400, 300);
    window.show();
    // A page made for another tab: built, and its card hidden, before it was ever on screen.
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    auto* card = new KavrelCard(20);
    card->addContent(new KavrelLabel(QStringLiteral("Nog geen groepen"), KavrelTextStyle::subtext, KavrelColor::textSecondary));
    column->addWidget(card);
    column->addStretch(1);
    windowColumn->addWidget(page);
    // With the page hidden, isVisible() is false for everything in it, whatever state each widget
    // was given. That is why the card is changed first and the shadow is only asserted on after
    // page->show().
    page->hide();
    // The caster is picked by its target and not by its position among the children, so other
    // casters on the page would not disturb the test.
    QWidget* shadow = nullptr;
    for (KavrelShadowCaster* caster : page->findChildren<KavrelShadowCaster*>())
        if (caster->target() == card) shadow = caster;
    ASSERT_NE(shadow, nullptr);
    card->hide();
    page->show();
    EXPECT_FALSE(shadow->isVisible()) << "the shadow of a hidden card darkens the page";

    // Shown again while the page is away, it comes back with its card, around it.
    page->hide();
    card->show();
    page->show();
    // Lets posted layout and move events arrive before the two geometries are compared.
    QApplication::processEvents();
    EXPECT_TRUE(shadow->isVisible());
    // geometry() is in the parent's coordinates, so this comparison means something only while the
    // shadow and the card have the same parent.
    EXPECT_TRUE(shadow->geometry().contains(card->geometry()));
}

// A click on the segment that is already selected still emits selectionWritten. A listener
// therefore cannot take the signal as proof that the value changed.
TEST(V7SegmentedTest, ClicksWriteTheSegmentsValueAlsoWhenAlreadySelected) {
    V7Segmented control(threeOptions(), QStringLiteral("licht"));
    control.resize(306, control.height());
    control.show();
    QSignalSpy written(&control, &V7Segmented::selectionWritten);
    // Three equal parts inside the 3-point inset.
    EXPECT_DOUBLE_EQ(control.segmentRect(0).width(), 100);
    // 306 less 3 on each side leaves 300, which is 100 a segment, so the third one starts at 3 + 2
    // * 100 = 203.
    EXPECT_DOUBLE_EQ(control.segmentRect(2).left(), 203);
    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(1).center().toPoint());
    EXPECT_EQ(control.selection(), QStringLiteral("donker"));
    QTest::mouseClick(&control, Qt::LeftButton, {}, control.segmentRect(1).center().toPoint());
    // Both clicks hit the second segment, so the entry at index 1 is the one made while it was
    // already selected. The ASSERT stops the test before that entry is read if it is not there.
    ASSERT_EQ(written.count(), 2);
    EXPECT_EQ(written.at(1).at(0).toString(), QStringLiteral("donker"));
    EXPECT_EQ(control.selectedIndices(), std::vector<int>{1});
}

// Selection is matched by value: one that no option has selects nothing, and one that two options
// share selects both, which is why selectedIndices() returns a list. Without options only the
// 3-point insets are left of the width, 2 * 3 = 6, while the height stays 42, or 36 with the third
// argument set.
TEST(V7SegmentedTest, UnmatchedDuplicateAndEmptySelections) {
    V7Segmented none(threeOptions(), QStringLiteral("auto"));
    EXPECT_TRUE(none.selectedIndices().empty());
    V7Segmented twins({{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("a"), QStringLiteral("B")}},
                      QStringLiteral("a"));
    EXPECT_EQ(twins.selectedIndices(), (std::vector<int>{0, 1}));
    V7Segmented empty({}, QString());
    EXPECT_EQ(empty.minimumSizeHint(), QSize(6, 42));
    EXPECT_EQ(V7Segmented({}, QString(), true).height(), 36);
}

TEST(TogglesTest, SwitchFlipsOnClickAndThePillFollows) {
    KavrelSwitchToggle toggle(false, QStringLiteral("Meldingen"));
    toggle.show();
    // The position runs from 0 for off to 1 for on.
    EXPECT_DOUBLE_EQ(toggle.pill()->thumbPosition(), 0);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(2, 2));  // anywhere in the rectangle
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(toggle.pill()->isOn());
    EXPECT_DOUBLE_EQ(toggle.pill()->thumbPosition(), 1);  // reduced motion: the thumb jumps
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(25, 15));
    EXPECT_FALSE(toggle.pill()->isOn());
}

TEST(TogglesTest, TheSwitchDrawsItsOwnDisabledLook) {
    // Sampled on the track beside the thumb and in the thumb's middle, in the light appearance.
    struct Case {
        bool on;
        bool enabled;
        KavrelColor track;
        KavrelColor thumb;
    };
    // Off and on stay distinct when disabled. The colour textDisabled is the thumb of a disabled
    // switch that is off, but the track of one that is on, whose thumb keeps the colour it has
    // when enabled.
    const Case cases[] = {
        {false, true, KavrelColor::controlOff, KavrelColor::switchThumbOff},
        {true, true, KavrelColor::controlAccent, KavrelColor::switchThumbOn},
        {false, false, KavrelColor::disabledSurface, KavrelColor::textDisabled},
        {true, false, KavrelColor::textDisabled, KavrelColor::switchThumbOn},
    };
    // The expected colours and the grabbed ones both go through the current appearance, so it is
    // fixed to light for the comparison and put back afterwards.
    const auto before = KavrelAppearance::shared().effective();
    KavrelAppearance::shared().setEffective(KavrelScheme::light);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.on ? "on" : "off") + (c.enabled ? " enabled" : " disabled"));
        // Disabled the way a page disables it: the switch, not the drawing inside it.
        KavrelSwitchToggle toggle(c.on);
        toggle.setEnabled(c.enabled);
        // The look has to come from the colours painted. An opacity effect on the switch would
        // blend them with what lies behind, and the exact comparisons below would no longer
        // describe it.
        EXPECT_EQ(toggle.graphicsEffect(), nullptr);
        const QImage shot = toggle.grab().toImage();
        // The thumb sits around x = 35 when on and x = 15 when off, so the track is sampled at the
        // opposite end, at 9 or 42. These are pixels of the image, which equal widget coordinates
        // at a device pixel ratio of 1.
        const QPoint track = c.on ? QPoint(9, 15) : QPoint(42, 15);
        const QPoint thumb = c.on ? QPoint(35, 15) : QPoint(15, 15);
        EXPECT_EQ(shot.pixelColor(track).rgb(), c.track.color().rgb());
        EXPECT_EQ(shot.pixelColor(thumb).rgb(), c.thumb.color().rgb());
    }
    // Enabled again, it is drawn as an active switch at once.
    KavrelSwitchToggle toggle(true);
    toggle.setEnabled(false);
    toggle.setEnabled(true);
    EXPECT_EQ(toggle.grab().toImage().pixelColor(9, 15).rgb(), KavrelColor::controlAccent.color().rgb());
    KavrelAppearance::shared().setEffective(before);

    // Off, on, off disabled and on disabled, on a card as the pages show them.
    KavrelCard card(20);
    // The row is made without a parent; addLayout hands it to the card's layout, and the switches
    // in it become children of the card.
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    for (const Case& c : cases) {
        auto* shown = new KavrelSwitchToggle(c.on);
        shown->setEnabled(c.enabled);
        row->addWidget(shown);
    }
    card.contentLayout()->addLayout(row);
    card.resize(card.sizeHint());
    card.show();
    test::renderScreens(card, QStringLiteral("design"), QStringLiteral("switch-states"));
}

TEST(TogglesTest, CheckboxFlipsFromBoxOrLabel) {
    KavrelCheckbox box(QStringLiteral("Stuur mij het verslag"), true);
    box.resize(box.sizeHint());
    box.show();
    // Four points from the right edge is over the label, far from the box. The second click, at x
    // = 10, is on the box itself, so the state goes from on to off and back to on.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 4, 10));
    EXPECT_FALSE(box.isChecked());
    EXPECT_DOUBLE_EQ(box.onAmount(), 0);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(box.isChecked());
}

// The path is one move and two lines. Both strokes run at 45 degrees: the long one goes 22 left
// and 22 down from (40, 12), the short one 10 left and 10 up from (18, 34).
TEST(TogglesTest, CheckShapeIsTheIconGridCheck) {
    const QPainterPath path = KavrelCheckShape::path(QRectF(0, 0, 48, 48));
    ASSERT_EQ(path.elementCount(), 3);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(40, 12));
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(18, 34));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(8, 24));
}

// A row has room for one end mark, and the check of a selected row takes it from the chevron. A
// chevron alone does not make a row pressable: without an action it emits no click and shows no
// hover.
TEST(KavrelListRowTest, SelectionWinsAndRowsWithoutActionTakeNoPress) {
    KavrelListRow both({.title = QStringLiteral("Rij"), .selected = true, .chevron = true});
    EXPECT_EQ(both.endMark(), Lucide::check);
    KavrelListRow chevron({.title = QStringLiteral("Rij"), .chevron = true});
    EXPECT_EQ(chevron.endMark(), Lucide::chevronRight);

    chevron.resize(300, 52);
    chevron.show();
    QSignalSpy clicks(&chevron, &QAbstractButton::clicked);
    QTest::mouseClick(&chevron, Qt::LeftButton, {}, QPoint(150, 26));
    EXPECT_EQ(clicks.count(), 0);
    chevron.setHovering(true);
    EXPECT_DOUBLE_EQ(chevron.hoverAmount(), 0);

    // The action captures this counter by reference, so the counter is declared before the row and
    // outlives it.
    int runs = 0;
    KavrelListRow action({.title = QStringLiteral("Account"), .action = [&] { ++runs; }});
    action.resize(300, 52);
    action.show();
    QTest::mouseClick(&action, Qt::LeftButton, {}, QPoint(290, 26));  // the spacer area counts too
    EXPECT_EQ(runs, 1);
    action.setHovering(true);
    EXPECT_DOUBLE_EQ(action.hoverAmount(), 1);
    EXPECT_GE(action.sizeHint().height(), 52);
}

// The width is the level clamped to 0..1 times the track, and then at least 4. For a track of 200,
// a level of -1 counts as 0 and gives 4, and 1.7 counts as 1 and gives 200. The minimum is applied
// last and wins over the track too: 3 * 0.5 = 1.5 becomes 4, wider than the track of 3.
TEST(LevelMeterTest, FillFollowsTheClampedLevelWithAFourPointMinimum) {
    EXPECT_DOUBLE_EQ(LevelMeter::fillWidth(200, 0.5), 100);
    EXPECT_DOUBLE_EQ(LevelMeter::fillWidth(200, 0), 4);
    EXPECT_DOUBLE_EQ(LevelMeter::fillWidth(200, -1), 4);
    EXPECT_DOUBLE_EQ(LevelMeter::fillWidth(200, 1), 200);
    EXPECT_DOUBLE_EQ(LevelMeter::fillWidth(200, 1.7), 200);
    EXPECT_DOUBLE_EQ(LevelMeter::fillWidth(3, 0.5), 4);
    // Each new level is drawn at once, whatever the reduced-motion setting says.
    LevelMeter meter(0, KavrelColor::redSignal);
    meter.resize(200, 4);
    meter.show();
    meter.setLevel(0.5);
    EXPECT_DOUBLE_EQ(meter.currentFillWidth(), 100);
    meter.setLevel(0.25);
    EXPECT_DOUBLE_EQ(meter.currentFillWidth(), 50);
}

namespace {

/// Counts the paints of the objects it filters.
class PaintCounter final : public QObject {
    Q_OBJECT
public:
    int paints = 0;
    // Returning false lets the event go on to the widget, which paints as it would without the
    // filter.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

TEST(LevelMeterTest, RepaintsOnlyWhenTheDrawnFillMovesByAPixel) {
    PaintCounter counter;
    LevelMeter meter(0.5, KavrelColor::redSignal);
    meter.resize(200, 4);
    meter.show();
    // The first paint comes with the window's exposure. Waiting for it keeps it out of the count
    // of the first case, which expects none.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    meter.installEventFilter(&counter);
    struct Case {
        double level;
        bool repaints;
        double drawnWidth;
    };
    // Each case starts from the fill the one before it left, beginning at 0.5 * 200 = 100, so the
    // order matters. 0.5115 gives 102.3 and stays at the 102 already drawn; 0.01 gives 2, which
    // the minimum lifts to the 4 of the case before.
    const Case cases[] = {
        {0.502, false, 100},  // 100.4 points: the same pixel
        {0.51, true, 102},
        {0.5115, false, 102},  // 102.3 points
        {0.0, true, 4},
        {0.01, false, 4},  // under the 4-point minimum
        {1.0, true, 200},
        {1.5, false, 200},  // past full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        counter.paints = 0;
        meter.setLevel(c.level);
        // Qt delivers a requested repaint through the event loop, so without this call the counter
        // would be read too early.
        QCoreApplication::processEvents();
        // Only whether it painted counts, since one change may lead to more than one paint event.
        EXPECT_EQ(counter.paints > 0, c.repaints);
        EXPECT_DOUBLE_EQ(meter.currentFillWidth(), c.drawnWidth);
    }
}

TEST(LevelMeterTest, LiveMeterReadsOnEveryChangeOfItsModel) {
    struct Levels {
        double mic = 0.2;
    } levels;
    QObject sender;
    LiveLevelMeter meter([&] { return levels.mic; }, KavrelColor::redSignal);
    // Every QObject has objectNameChanged, so a plain object can play the model without a class of
    // its own. The signal is emitted only when the name really changes, which the empty name at
    // the start ensures below.
    meter.observe(&sender, &QObject::objectNameChanged);
    EXPECT_DOUBLE_EQ(meter.level(), 0.2);
    // The value is set before the signal goes out, because the meter calls its reader in answer to
    // the signal.
    levels.mic = 0.9;
    sender.setObjectName(QStringLiteral("system level changed"));
    EXPECT_DOUBLE_EQ(meter.level(), 0.9);
}

// A bar is 24 points times its level and at least 3: 0.05 gives 1.2 and becomes 3. There is no
// upper limit, so a level of 2 stands 48 high, beyond the row's 26. A row of n bars is 5n - 2
// wide: 12 bars take 58 and 24 take 118. A view without levels keeps its height, so a page does
// not jump when the first ones arrive.
TEST(WaveformViewTest, BarsAndRowSize) {
    EXPECT_DOUBLE_EQ(WaveformView::barHeight(0.05), 3);
    EXPECT_DOUBLE_EQ(WaveformView::barHeight(0.5), 12);
    EXPECT_DOUBLE_EQ(WaveformView::barHeight(1), 24);
    EXPECT_DOUBLE_EQ(WaveformView::barHeight(2), 48);  // not clamped
    EXPECT_DOUBLE_EQ(WaveformView::rowWidth(12), 58);
    EXPECT_DOUBLE_EQ(WaveformView::rowWidth(24), 118);
    WaveformView empty({}, KavrelColor::redSignal);
    EXPECT_EQ(empty.height(), 26);
}

TEST(KavrelProgressTest, AccessibleValueInWholePercents) {
    const std::pair<double, const char*> cases[] = {{0, "0 procent"}, {-0.5, "0 procent"}, {1.7, "100 procent"},
                                                    {0.425, "43 procent"}, {0.64, "64 procent"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(KavrelProgress(value).accessibilityValue(), QString::fromLatin1(text));
    EXPECT_DOUBLE_EQ(KavrelProgress::fillWidth(300, 0), 4);
}

TEST(RecordControlTest, PendingAndDisabledGreyOutAndIgnorePresses) {
    int presses = 0;
    RecordControl control(RecordControl::Mode::start, QStringLiteral("Start opname"), false, false, [&] { ++presses; });
    control.resize(control.sizeHint());
    control.show();
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(control.width() / 2, control.height() - 4));  // the label
    EXPECT_EQ(presses, 1);
    control.setPending(true);
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(control.width() / 2, 36));
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(control.isGreyed());
    // Pending is cleared first, so that the grey below can only come from the control being
    // disabled.
    control.setPending(false);
    control.setEnabled(false);
    EXPECT_TRUE(control.isGreyed());
    // Reduced motion draws no pulse ring.
    control.setPulsing(true);
    EXPECT_FALSE(control.showsPulseRing());
    // The ring follows the motion setting at the moment it is asked for: it shows now without
    // another setPulsing. The control is still disabled here, which does not hold the ring back.
    KavrelReducedMotion::shared().setOverride(false);
    EXPECT_TRUE(control.showsPulseRing());
    KavrelReducedMotion::shared().setOverride(true);
}

// A letter wins over an icon: the first square is given both and shows only the capital A. The
// icon is 0.44 of the square, 64 * 0.44 = 28.16, compared with a tolerance because the product is
// a rounded double. InitialSquare takes up to two letters, so one letter stays one and an empty
// name stays empty.
TEST(MarksTest, SquaresShowTheRightContent) {
    V7Square both(V7Square::Style::filled, 36, QStringLiteral("anna"), std::nullopt, Lucide::user);
    EXPECT_EQ(both.shownLetter(), QStringLiteral("A"));
    EXPECT_EQ(both.shownIcon(), std::nullopt);
    V7Square icon(V7Square::Style::outlined, 64, std::nullopt, QStringLiteral("person"), Lucide::user);
    EXPECT_EQ(icon.shownIcon(), Lucide::user);
    EXPECT_NEAR(icon.iconSize(), 28.16, 1e-9);
    EXPECT_EQ(InitialSquare(QStringLiteral("marieke"), 32, false).shownText(), QStringLiteral("MA"));
    EXPECT_EQ(InitialSquare(QStringLiteral("j"), 32, false).shownText(), QStringLiteral("J"));
    EXPECT_EQ(InitialSquare(QString(), 32, false).shownText(), QString());
}

TEST(MessagesTest, ButtonOnlyWithTitleAndActionAndBannerKinds) {
    // The button needs both its title and its action. Here the action is missing and in the next
    // check the title. The message is a temporary, gone after the statement, which does no harm as
    // the pointer is only compared with null.
    EXPECT_EQ(InlineMessage(InlineMessage::Variant::neutral, QStringLiteral("T"), std::nullopt, QStringLiteral("Opnieuw"))
                  .actionButton(),
              nullptr);
    EXPECT_EQ(InlineMessage(InlineMessage::Variant::neutral, QStringLiteral("T"), std::nullopt, std::nullopt, [] {})
                  .actionButton(),
              nullptr);
    int runs = 0;
    InlineMessage both(InlineMessage::Variant::error, QStringLiteral("T"), std::nullopt, QStringLiteral("Opnieuw"),
                       [&] { ++runs; });
    ASSERT_NE(both.actionButton(), nullptr);
    both.actionButton()->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(both.look().border, KavrelColor::hairlineDanger);
    EXPECT_EQ(StatusBanner(StatusBanner::Kind::info, QStringLiteral("T")).variant(), InlineMessage::Variant::neutral);
    EXPECT_EQ(StatusBanner::variantOf(StatusBanner::Kind::success), InlineMessage::Variant::success);
}

// The title's first line sits on the button's middle, the variant's icon beside it: top-aligned
// alone, a line shorter than the button left the text above the button's text (the update banner).
TEST(MessagesTest, TheTitlesFirstLineSitsOnTheButtonsMiddle) {
    // This must be the format the title is drawn in, body at weight 600. Half of this height is
    // added to the title's top to find the middle of its first line, also when more text follows.
    const double line = KavrelTextPainter::lineHeight(KavrelTextFormat::of(KavrelTextStyle::body).withWeight(600));
    struct Case {
        const char* name;
        InlineMessage::Variant variant;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {"title alone", InlineMessage::Variant::neutral, std::nullopt},
        {"with icon and message", InlineMessage::Variant::warning, QStringLiteral("Een tweede regel eronder.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InlineMessage message(c.variant, QStringLiteral("Kavrey 2.0 is beschikbaar"), c.message,
                              QStringLiteral("Nu bijwerken"), [] {});
        // QWidget::heightForWidth returns -1 when the height does not depend on the width; the
        // size hint is used then.
        message.resize(560, message.heightForWidth(560) > 0 ? message.heightForWidth(560) : message.sizeHint().height());
        message.show();
        QApplication::processEvents();
        auto* title = message.findChild<KavrelLabel*>(QStringLiteral("inlineMessageTitle"));
        ASSERT_NE(title, nullptr);
        const QRect button = message.actionButton()->geometry();
        // The title may lie in a nested widget, so its top is mapped to the message, the parent
        // whose coordinates the button's geometry is in.
        const double firstLine = title->mapTo(&message, QPoint()).y() + line / 2;
        // Widgets sit on whole pixels while the halves of both heights may not, hence the
        // tolerance of one point.
        EXPECT_NEAR(firstLine, button.y() + button.height() / 2.0, 1.0);
        EXPECT_GE(button.y(), 20) << "the button keeps its place at the top";
        // The icon goes along, 2 points below the title's top as ever.
        if (auto* icon = message.findChild<KavrelIcon*>()) {
            EXPECT_EQ(icon->mapTo(&message, QPoint()).y(), title->mapTo(&message, QPoint()).y() + 2);
        }
    }
}

// The same label goes through all the changes, so a size remembered from an earlier state would
// show up as a difference from the fresh label.
TEST(KavrelLabelTest, ItsSizeFollowsEveryChangeOfTextFormatAndWrapping) {
    // Each change against a label made afresh in the state the change leaves.
    const QString shortText = QStringLiteral("Opnemen");
    const QString longText = QStringLiteral("Een veel langere tekst die op een smalle breedte over regels breekt");
    KavrelLabel label(shortText, KavrelTextStyle::body, KavrelColor::textPrimary);
    const int narrow = 120;

    label.setText(longText);
    EXPECT_EQ(label.sizeHint(), KavrelLabel(longText, KavrelTextStyle::body, KavrelColor::textPrimary).sizeHint());
    label.setFormat(KavrelTextFormat::of(KavrelTextStyle::titleL));
    const KavrelLabel title(longText, KavrelTextStyle::titleL, KavrelColor::textPrimary);
    EXPECT_EQ(label.sizeHint(), title.sizeHint());
    // Guards the comparison above: were the two styles equally high, a label that ignored the new
    // format could pass.
    EXPECT_GT(label.sizeHint().height(), KavrelLabel(longText, KavrelTextStyle::body, KavrelColor::textPrimary).sizeHint().height());

    label.setWrapping(true);
    KavrelLabel wrapped(longText, KavrelTextStyle::titleL, KavrelColor::textPrimary);
    wrapped.setWrapping(true);
    // Kept for later, when the same width is asked for again and a height stored by width alone
    // would come back too tall.
    const int tall = label.heightForWidth(narrow);
    EXPECT_EQ(tall, wrapped.heightForWidth(narrow));
    EXPECT_GT(tall, label.sizeHint().height()) << "the long text breaks over lines at this width";
    // Asked again for the same width after a shorter text: the height of the new text.
    label.setText(shortText);
    KavrelLabel wrappedShort(shortText, KavrelTextStyle::titleL, KavrelColor::textPrimary);
    wrappedShort.setWrapping(true);
    EXPECT_EQ(label.heightForWidth(narrow), wrappedShort.heightForWidth(narrow));
    EXPECT_LT(label.heightForWidth(narrow), tall);

    // Runs replace the text and are joined without a separator. They differ only in colour, so the
    // size must equal that of one label with the joined text in the titleL format set earlier.
    label.setRuns({{shortText, KavrelColor::textPrimary}, {longText, KavrelColor::textSecondary}});
    EXPECT_EQ(label.text(), shortText + longText);
    label.setWrapping(false);
    EXPECT_EQ(label.sizeHint(), KavrelLabel(shortText + longText, KavrelTextStyle::titleL, KavrelColor::textPrimary).sizeHint());
}

TEST(KavrelLabelTest, ALayoutGetsTheTextsSizeWhetherItChangedBeforeOrAfterTheLayoutAsked) {
    // Set up in steps before anything asked for its size, then shown; then changed under a
    // layout that holds on to the size it was told.
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textPrimary);
    layout->addWidget(label);
    // The stretch takes the spare width, which leaves the label exactly as wide as its size hint.
    // The row is 800 wide so that the longer text fits as well.
    layout->addStretch(1);
    const QString first = QStringLiteral("Demo");
    const QString longer = QStringLiteral("Een veel langere tekst voor dezelfde plek");
    label->setFormat(KavrelTextFormat::of(KavrelTextStyle::body));
    label->setText(first);
    row.resize(800, 60);
    row.show();
    // Delivers only the pending layout requests, to all receivers. A change that failed to tell
    // the layout would leave the label at its old width here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(label->width(), KavrelLabel(first, KavrelTextStyle::body, KavrelColor::textPrimary).sizeHint().width());

    label->setText(longer);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(label->width(), KavrelLabel(longer, KavrelTextStyle::body, KavrelColor::textPrimary).sizeHint().width());
    // Only the format changes now, so this step shows that a format change alone reaches the
    // layout.
    label->setFormat(KavrelTextFormat::of(KavrelTextStyle::caption));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(label->width(), KavrelLabel(longer, KavrelTextStyle::caption, KavrelColor::textPrimary).sizeHint().width());
}

TEST(PlainTextTest, OutsideTextIsNeverReadAsMarkup) {
    // A name or backend message with markup in it is shown character for character.
    const QString hostile = QStringLiteral("<b>Jan</b> <img src=\"x\"> &amp;");
    KavrelLabel label(hostile, KavrelTextStyle::body, KavrelColor::textPrimary);
    EXPECT_EQ(label.text(), hostile);
    const QFontMetricsF metrics(KavrelTextFormat::of(KavrelTextStyle::body).font());
    // The width of the raw characters, tags and entity included, rounded up to whole points.
    EXPECT_NEAR(label.sizeHint().width(), std::ceil(metrics.horizontalAdvance(hostile)), 1.0);
    // Read as markup, the text would come out near the width of "Jan &"; three times that is out
    // of reach for it.
    EXPECT_GT(label.sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("Jan &")) * 3);
    InlineMessage message(InlineMessage::Variant::error, hostile, hostile);
    int shown = 0;
    for (KavrelLabel* text : message.findChildren<KavrelLabel*>()) {
        EXPECT_EQ(text->text(), hostile);
        ++shown;
    }
    // One label for the title and one for the message. Without the count, the loop would also pass
    // if it found no labels at all.
    EXPECT_EQ(shown, 2);
}

TEST(KavrelScreenEnterTest, BlocksRevealOnceWithAStaggerCappedAtFive) {
    KavrelReducedMotion::shared().setOverride(false);
    QWidget screen;
    auto* first = new QWidget(&screen);
    auto* ninth = new QWidget(&screen);
    // The last argument is the block's place in the stagger. Place 9 waits 400 ms, the same as
    // place 5 at 80 ms a step, so a long screen does not keep its last blocks waiting.
    auto* enterFirst = kavrelScreenEnter(first, false, 0);
    auto* enterNinth = kavrelScreenEnter(ninth, false, 9);
    screen.show();
    EXPECT_DOUBLE_EQ(enterFirst->opacity(), 0);
    EXPECT_DOUBLE_EQ(enterFirst->offsetY(), 8);
    EXPECT_EQ(enterNinth->delayMs(), 400);
    enterFirst->setEntered(true);
    enterNinth->setEntered(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return enterFirst->opacity() == 1 && enterNinth->opacity() == 1; }, 5000));
    EXPECT_DOUBLE_EQ(enterFirst->offsetY(), 0);
    // Leaving and entering again does not replay the reveal: the opacity is 1 at once, with no
    // wait in between.
    enterFirst->setEntered(false);
    enterFirst->setEntered(true);
    EXPECT_DOUBLE_EQ(enterFirst->opacity(), 1);

    // A block that appears after the screen entered fades in without sliding.
    auto* late = new QWidget(&screen);
    late->hide();
    // The second argument says that the screen has already entered. The block was hidden before
    // this call, so its show below is its first appearance, and only its opacity moves.
    auto* enterLate = kavrelScreenEnter(late, true, 3);
    late->show();
    EXPECT_TRUE(enterLate->isLate());
    EXPECT_DOUBLE_EQ(enterLate->offsetY(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return enterLate->opacity() == 1; }, 5000));
    KavrelReducedMotion::shared().setOverride(true);

    // Under reduced motion a block is visible and unshifted from the start.
    auto* calm = new QWidget(&screen);
    auto* enterCalm = kavrelScreenEnter(calm, false, 0);
    EXPECT_DOUBLE_EQ(enterCalm->opacity(), 1);
    EXPECT_DOUBLE_EQ(enterCalm->offsetY(), 0);
}

namespace {
// A backdrop in a colour no palette uses, so a pixel of it shows that nothing was painted over.
class Backdrop final : public QWidget {
    Q_OBJECT
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 0, 255)); }
};
}  // namespace

TEST(KavrelScrollAreaTest, ContentShowsWhatLiesBeneathAndTheBarFollowsTheAppearance) {
    Backdrop backdrop;
    backdrop.resize(200, 120);
    auto* scroll = new KavrelScrollArea(&backdrop);
    scroll->setGeometry(backdrop.rect());
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    content->setMinimumHeight(400);
    scroll->setContent(content);
    backdrop.show();
    QApplication::processEvents();

    // QScrollArea::setWidget turns autoFillBackground on for its content, which would paint the
    // palette's background over the page, so it has to be off again after setContent.
    EXPECT_FALSE(content->autoFillBackground());
    const QImage shot = backdrop.grab().toImage();
    EXPECT_EQ(shot.pixelColor(40, 40), QColor(255, 0, 255));

    // The handle is styled in the current appearance's colour, and again when it changes.
    const auto before = KavrelAppearance::shared().effective();
    KavrelAppearance::shared().setEffective(KavrelScheme::light);
    // Read straight after the change, with no events processed in between: the bar must restyle as
    // part of setEffective.
    const QString light = scroll->verticalScrollBar()->styleSheet();
    KavrelAppearance::shared().setEffective(KavrelScheme::dark);
    const QString dark = scroll->verticalScrollBar()->styleSheet();
    KavrelAppearance::shared().setEffective(before);
    EXPECT_TRUE(light.contains(QStringLiteral("rgba(163,160,153,255)"))) << light.toStdString();
    EXPECT_NE(light, dark);
    // The horizontal bar never shows: it is never styled, also not by a change of appearance.
    EXPECT_TRUE(scroll->horizontalScrollBar()->styleSheet().isEmpty());
}

TEST(KavrelScrollAreaTest, ABarIsStyledWhenItFirstShowsInTheAppearanceOfThatMoment) {
    const auto before = KavrelAppearance::shared().effective();
    KavrelAppearance::shared().setEffective(KavrelScheme::light);
    QWidget window;
    window.resize(200, 120);
    auto* scroll = new KavrelScrollArea(&window);
    scroll->setGeometry(window.rect());
    auto* content = new QWidget;
    // 40 fits the 120 of the window, so no bar is needed until the minimum grows to 400.
    content->setMinimumHeight(40);
    scroll->setContent(content);
    window.show();
    QApplication::processEvents();
    QScrollBar* bar = scroll->verticalScrollBar();
    EXPECT_FALSE(bar->isVisible());  // the page fits
    EXPECT_TRUE(bar->styleSheet().isEmpty());

    // The appearance changes while the bar is still hidden and unstyled. A style prepared when the
    // area was built would be the light one and fail the dark check below.
    KavrelAppearance::shared().setEffective(KavrelScheme::dark);
    content->setMinimumHeight(400);
    // The bar appears only after the layout has taken in the new minimum height, which happens
    // through the event loop. The time is just an upper limit for a test that would otherwise
    // hang.
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->isVisible(); }, test::hangGuardMs));
    const QString dark = bar->styleSheet();
    KavrelAppearance::shared().setEffective(KavrelScheme::light);
    const QString light = bar->styleSheet();
    KavrelAppearance::shared().setEffective(before);
    EXPECT_FALSE(dark.isEmpty());
    EXPECT_FALSE(dark.contains(QStringLiteral("rgba(163,160,153,255)"))) << dark.toStdString();
    EXPECT_TRUE(light.contains(QStringLiteral("rgba(163,160,153,255)"))) << light.toStdString();
    // Styled before it was painted: the handle is drawn in the design's width, not the style's.
    EXPECT_EQ(bar->width(), 10);
}

#include "ControlTests.moc"
