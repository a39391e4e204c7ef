/*
 * Sends key, mouse and wheel events to controls in an active window and checks where the focus
 * goes, when the focus ring shows and what the keys change. Page and ScrollPage supply the window;
 * the tests then give the focus with an explicit reason, since a click and a Tab lead to different
 * rings. Drawn rings are found by counting pixels of their colour in a grab of the page. Reduced
 * motion and the appearance are shared by the process, so tests that change them end by setting
 * reduced motion on and the light scheme.
 */
#include "Kavrel/DesignSystem/BackButton.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelCard.hpp"
#include "Kavrel/DesignSystem/KavrelCheckbox.hpp"
#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"
#include "Kavrel/DesignSystem/KavrelIconButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelListGroup.hpp"
#include "Kavrel/DesignSystem/KavrelListRow.hpp"
#include "Kavrel/DesignSystem/KavrelMenu.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/DesignSystem/RecordControl.hpp"
#include "Kavrel/DesignSystem/SettingRow.hpp"
#include "Kavrel/DesignSystem/V7NavRow.hpp"
#include "Kavrel/DesignSystem/V7Segmented.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace kavrel;

namespace {

// A window on the canvas colour, laid out as a screen would be, made the active window.
class Page final : public QWidget {
    Q_OBJECT
public:
    // The layout belongs to the page and the widgets added to it become the page's children, so a
    // Page on the stack takes them all with it. The margin of 24 leaves room for rings drawn
    // outside a control.
    Page() {
        column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
    }
    // Call this once the column is filled. Keyboard focus takes effect in the active window, so a
    // test that set the focus before activation would see neither focus events nor a ring. The
    // last round of events lets the layout settle before geometry is read.
    void open() {
        show();
        activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
        QApplication::processEvents();
    }
    QVBoxLayout* column;

protected:
    // The fill gives the gaps between controls a known colour, which the check on the red button's
    // gap compares against.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KavrelColor::canvas.color()); }
};

// Looks at direct children alone, so a container does not answer with the ring of a control nested
// in it. The result is null when the control has no ring of its own.
KavrelFocusRing* ringOf(QWidget* control) { return control->findChild<KavrelFocusRing*>(QString(), Qt::FindDirectChildrenOnly); }

// Pixels of the ring's colour in the window's image, inside `area` (window coordinates).
int ringPixels(const QImage& shot, const QRect& area) {
    // Read at the time of the call, because the colour follows the current appearance.
    const QColor ring = KavrelColor::focusRing.color();
    int count = 0;
    // The area is clipped to the image, so a band that sticks out of the window is counted as far
    // as it is visible, and one wholly outside gives 0. Window coordinates are used as pixel
    // positions, which fits a grab at a ratio of 1.
    for (int y = std::max(0, area.top()); y <= std::min(shot.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(shot.width() - 1, area.right()); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // A difference of up to 9 in each channel still counts, which takes in pixels slightly
            // blended with their surroundings.
            if (std::abs(c.red() - ring.red()) < 10 && std::abs(c.green() - ring.green()) < 10 &&
                std::abs(c.blue() - ring.blue()) < 10) {
                ++count;
            }
        }
    }
    return count;
}

// The key goes to whichever widget has the focus, so one must hold it before the call.
void tab() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }

}  // namespace

TEST(FocusRingTest, EveryControlThatTakesFocusShowsItsRingFromTheKeyboardOnly) {
    Page page;
    page.resize(520, 900);
    // Stands first and is left out of the order below: it holds the focus at the start, so the
    // first Tab lands on the list row.
    auto* start = new KavrelLineEdit();
    page.column->addWidget(start);
    auto* group = new KavrelListGroup();
    auto* row = new KavrelListRow({.title = QStringLiteral("Account"), .chevron = true, .action = [] {}});
    group->addRow(row);
    auto* pill = new QWidget();
    auto* pills = new QHBoxLayout(pill);
    auto* toggle = new KavrelSwitchToggle(true, QStringLiteral("Meldingen"));
    auto* checkbox = new KavrelCheckbox(QStringLiteral("Stuur mij het verslag"), false);
    pills->addWidget(toggle);
    pills->addWidget(checkbox);
    auto* icons = new QWidget();
    auto* iconRow = new QHBoxLayout(icons);
    auto* iconButton = new KavrelIconButton(Lucide::x, QStringLiteral("Sluiten"), 36, KavrelColor::textSecondary, [] {});
    auto* back = new BackButton(QStringLiteral("Terug"), [] {});
    iconRow->addWidget(iconButton);
    iconRow->addWidget(back);
    iconRow->addStretch();
    const std::vector<V7Segmented::Option> options{{QStringLiteral("licht"), QStringLiteral("Licht")},
                                                   {QStringLiteral("donker"), QStringLiteral("Donker")}};
    auto* segmented = new V7Segmented(options, QStringLiteral("licht"));
    auto* nav = new V7NavRow(QStringLiteral("Instellingen"), QString(), false, Lucide::settings, false, [] {});
    auto* primary = new KavrelButton(QStringLiteral("Verder"), {KavrelButtonVariant::primary, KavrelButtonSize::m, false});
    auto* stop = new KavrelButton(QStringLiteral("Stoppen en afronden"),
                                  {KavrelButtonVariant::destructive, KavrelButtonSize::xl, true});
    auto* record = new RecordControl(RecordControl::Mode::start, QStringLiteral("Opname starten"), false, false, [] {});
    for (QWidget* w : std::initializer_list<QWidget*>{group, pill, icons, segmented, nav, primary, stop, record}) {
        page.column->addWidget(w);
    }
    page.column->addStretch();
    page.open();
    start->setFocus(Qt::TabFocusReason);

    // Tab order follows creation: every stop shows its ring, and the one left shows none.
    const std::vector<QWidget*> order{row, toggle, checkbox, iconButton, back, segmented, nav, primary, stop, record};
    // Null on the first round, since the line edit before the row is not one of the checked stops.
    QWidget* previous = nullptr;
    for (QWidget* control : order) {
        tab();
        ASSERT_EQ(QApplication::focusWidget(), control) << control->metaObject()->className();
        KavrelFocusRing* ring = ringOf(control);
        ASSERT_NE(ring, nullptr) << control->metaObject()->className();
        EXPECT_TRUE(ring->isShown()) << control->metaObject()->className();
        EXPECT_DOUBLE_EQ(ring->opacity(), 1);  // reduced motion: at once
        const QImage shot = page.grab().toImage();
        // The band is a widget of its own that may reach outside its control, so its position is
        // mapped to the page, the coordinates the grab uses.
        const QRect band(ring->band()->mapTo(&page, QPoint(0, 0)), ring->band()->size());
        // The threshold of 40 asks for a drawn outline, not a few pixels of the control that
        // happen to match the colour.
        EXPECT_GT(ringPixels(shot, band), 40) << control->metaObject()->className();
        if (previous) {
            EXPECT_FALSE(ringOf(previous)->isShown());
        }
        previous = control;
    }

    // The ring of a red button lies a point outside it, so it stays apart from the red.
    stop->setFocus(Qt::TabFocusReason);
    const QImage shot = page.grab().toImage();
    // With the button's left edge at 24, pixel 22 must have the ring's colour and pixel 23 the
    // canvas colour: one pixel of gap, then the ring.
    const QPoint left(stop->x() - 2, stop->geometry().center().y());
    EXPECT_EQ(ringPixels(shot, QRect(left, QSize(1, 1))), 1);
    EXPECT_EQ(shot.pixelColor(stop->x() - 1, left.y()), KavrelColor::canvas.color());
    // The row's ring runs inside its own edge: the group around it leaves no room outside.
    row->setFocus(Qt::TabFocusReason);
    // The band is mapped to the group to match the row's geometry, which is given in its parent's
    // coordinates.
    EXPECT_TRUE(row->geometry().contains(QRect(ringOf(row)->band()->mapTo(group, QPoint(0, 0)), ringOf(row)->band()->size())));

    // Focus from a click shows no ring until a key is pressed there.
    primary->setFocusPolicy(Qt::StrongFocus);
    // StrongFocus accepts clicks as well as Tab, so this click gives the button the focus whatever
    // policy it had.
    QTest::mouseClick(primary, Qt::LeftButton);
    ASSERT_TRUE(primary->hasFocus());
    EXPECT_FALSE(ringOf(primary)->isShown());
    // Shift alone neither presses the button nor moves the focus, so the ring can only come from a
    // key having been pressed.
    QTest::keyClick(primary, Qt::Key_Shift);
    EXPECT_TRUE(ringOf(primary)->isShown());
}

TEST(FocusRingTest, AControlFlushWithTheWindowsEdgeShowsItsRingInsideItself) {
    // A sidebar-like column whose first button touches the window's top and left edges.
    Page page;
    // Without margins nothing lies above or to the left of the button, and a ring drawn outside it
    // would be cut off by the window.
    page.column->setContentsMargins(0, 0, 0, 0);
    page.resize(320, 240);
    auto* start = new KavrelLineEdit();
    auto* flush = new KavrelButton(QStringLiteral("Home"), {KavrelButtonVariant::primary, KavrelButtonSize::m, true});
    page.column->addWidget(flush);
    page.column->addWidget(start);
    page.column->addStretch();
    page.open();
    start->setFocus(Qt::OtherFocusReason);
    // Tab with Shift moves the focus backwards, from the line edit to the button, with a keyboard
    // reason. The line edit gets its focus for another reason first, so the step under test is a
    // keyboard move.
    QTest::keyClick(start, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), flush);

    KavrelFocusRing* ring = ringOf(flush);
    ASSERT_TRUE(ring->isShown());
    const QRect band(ring->band()->mapTo(&page, QPoint(0, 0)), ring->band()->size());
    // The opposite of the red button in the test above: here the whole band has to fit within the
    // control, and the pixel count shows that it is still visible there.
    EXPECT_TRUE(flush->geometry().contains(band));
    EXPECT_GT(ringPixels(page.grab().toImage(), band), 40);
}

TEST(FocusRingTest, TheRingFadesInOverTheShortCurveWithMotion) {
    // Turns motion on for this test, because under reduced motion the ring is at full opacity at
    // once and there is no fade to observe.
    KavrelReducedMotion::shared().setOverride(false);
    Page page;
    auto* button = new KavrelButton(QStringLiteral("Verder"), {KavrelButtonVariant::primary, KavrelButtonSize::m, false});
    page.column->addWidget(button);
    page.open();
    button->clearFocus();  // the window gave it the focus on opening
    button->setFocus(Qt::TabFocusReason);
    KavrelFocusRing* ring = ringOf(button);
    EXPECT_TRUE(ring->isShown());
    // Read straight after the focus change, before the event loop has run, so the fade cannot have
    // finished yet.
    EXPECT_LT(ring->opacity(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ring->opacity() == 1; }, 2000));
    button->clearFocus();
    // On losing the focus the band stays visible while it fades and is hidden at the end, hence a
    // wait of up to two seconds instead of a direct check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ring->band()->isVisible(); }, 2000));
    KavrelReducedMotion::shared().setOverride(true);
}

TEST(KeyboardTest, ReturnAndSpaceActOnTheFocusedControl) {
    // A maker returns either a loose control, which the loop puts in the column, or one it has
    // already placed in the page itself.
    struct Case {
        const char* name;
        std::function<QAbstractButton*(QWidget*)> make;
    };
    const Case cases[] = {
        {"button", [](QWidget*) { return new KavrelButton(QStringLiteral("Verder"), PrimaryButtonStyle{true}); }},
        {"icon button",
         [](QWidget*) { return new KavrelIconButton(Lucide::x, QStringLiteral("Sluiten"), 36, KavrelColor::textSecondary, {}); }},
        {"navigation row",
         [](QWidget*) { return new V7NavRow(QStringLiteral("Team"), QString(), false, Lucide::users, false, {}); }},
        {"list row", [](QWidget*) { return new KavrelListRow({.title = QStringLiteral("Account"), .action = [] {}}); }},
        {"switch in a settings row",
         [](QWidget* page) {
             auto* toggle = new KavrelSwitchToggle(false, QStringLiteral("Meldingen"));
             // The switch is tested inside its row, so the key has to reach it there. The loop
             // below leaves a control with a parent where it is.
             static_cast<Page*>(page)->column->addWidget(new SettingRow(QStringLiteral("Meldingen"), std::nullopt, toggle));
             return toggle;
         }},
        {"checkbox", [](QWidget*) { return new KavrelCheckbox(QStringLiteral("Akkoord"), false); }},
    };
    for (const Case& c : cases) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            // A new page and control for every pair of control and key, 18 in all, so no focus,
            // checked state or click count carries over from the key before.
            Page page;
            QAbstractButton* control = c.make(&page);
            if (!control->parentWidget()) page.column->addWidget(control);
            page.open();
            QSignalSpy clicks(control, &QAbstractButton::clicked);
            control->setFocus(Qt::TabFocusReason);
            // A key click is a press and a release. Exactly one clicked signal is expected for the
            // pair, so a control that acted on both would fail. Enter carries the keypad modifier,
            // as that key does on a keyboard.
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(clicks.count(), 1) << c.name << " key " << key;
        }
    }
}

TEST(KeyboardTest, SegmentedControlMovesItsSelectionWithTheArrowKeys) {
    Page page;
    auto* control = new V7Segmented({{QStringLiteral("licht"), QStringLiteral("Licht")},
                                     {QStringLiteral("donker"), QStringLiteral("Donker")},
                                     {QStringLiteral("systeem"), QStringLiteral("Systeem")}},
                                    QStringLiteral("donker"));
    page.column->addWidget(control);
    page.open();
    // Counts writes apart from the selection itself, to tell a key that changed nothing from one
    // that wrote the same value again.
    QSignalSpy written(control, &V7Segmented::selectionWritten);
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    const std::pair<Qt::Key, const char*> steps[] = {{Qt::Key_Right, "systeem"},
                                                     {Qt::Key_Right, "systeem"},  // the last stays
                                                     {Qt::Key_Left, "donker"},
                                                     {Qt::Key_Up, "licht"},
                                                     {Qt::Key_Left, "licht"}};
    for (const auto& [key, expected] : steps) {
        QTest::keyClick(control, key);
        EXPECT_EQ(control->selection(), QString::fromLatin1(expected));
    }
    // Five keys, three writes: donker to systeem, back to donker, then to licht. The second Right
    // and the last Left meet an end of the control and write nothing; the selection does not wrap
    // round.
    EXPECT_EQ(written.count(), 3);
}

TEST(HoverTest, TheHoverTintComesInOverTheShortCurveAndAtOnceUnderReducedMotion) {
    for (const bool reduced : {false, true}) {
        KavrelReducedMotion::shared().setOverride(reduced);
        V7NavRow row(QStringLiteral("Team"), QString(), false, Lucide::users, false, {});
        row.resize(220, 36);
        row.show();
        // Hovering is set directly, so the result does not depend on where the mouse pointer is.
        row.setHovering(true);
        if (reduced) {
            EXPECT_DOUBLE_EQ(row.hoverAmount(), 1);
        } else {
            EXPECT_LT(row.hoverAmount(), 1);
            EXPECT_TRUE(QTest::qWaitFor([&] { return row.hoverAmount() == 1; }, 2000));
        }
        row.setHovering(false);
        // With motion the tint is still fading out here, so zero straight away is expected under
        // reduced motion alone.
        if (reduced) {
            EXPECT_DOUBLE_EQ(row.hoverAmount(), 0);
        }
    }
    KavrelReducedMotion::shared().setOverride(true);
}

TEST(LineEditTest, ALongTextShowsItsStartWhenNotBeingTypedIn) {
    Page page;
    auto* field = new KavrelLineEdit();
    auto* other = new KavrelLineEdit();
    // Much narrower than the text, so the field can show either its start or its end, and the
    // cursor position decides which.
    field->setFixedWidth(120);
    page.column->addWidget(other);  // the window's first focus
    page.column->addWidget(field);
    page.open();
    const QString name = QStringLiteral("Driemaandelijks overleg met de raad van bestuur");

    // The field does not have the focus here, as the other one was added first. Filling it in must
    // leave the cursor at 0 and not after the last character, where setting text would normally
    // put it.
    field->setText(name);  // as a screen fills it in
    EXPECT_EQ(field->cursorPosition(), 0);
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral(" en afdelingshoofden"));
    EXPECT_EQ(field->cursorPosition(), field->text().size());  // typing stays where it types
    // Moving the focus away is what brings the cursor back to the start; the text typed before it
    // stays.
    other->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 0);
}

TEST(ScrollAreaTest, TheFocusedControlIsScrolledToAndKeptInViewAsRowsAreAdded) {
    QWidget window;
    window.resize(320, 240);
    auto* scroll = new KavrelScrollArea(&window);
    scroll->setGeometry(window.rect());
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    // Rows are plain widgets of fixed height that take no focus, so the line edits are the only
    // controls in the content.
    auto addRow = [column](int at) {
        auto* row = new QWidget();
        row->setFixedHeight(44);
        column->insertWidget(at, row);
    };
    column->addWidget(new KavrelLineEdit());  // the window's first focus, at the top
    // Eight rows of 44 come to 352 before spacing, more than the window's 240. The field below
    // them therefore starts out of view, which the assertion before the focus change depends on.
    for (int i = 1; i < 9; ++i) addRow(i);
    auto* field = new KavrelLineEdit();
    column->addWidget(field);
    scroll->setContent(content);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // True when the whole field lies within the viewport; a field cut off at an edge does not
    // count.
    auto inView = [&] {
        const QRect shown(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
        return scroll->viewport()->rect().contains(shown);
    };
    ASSERT_FALSE(inView());

    field->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(inView());
    // Names added above the field while it keeps the focus push it down; the view follows.
    for (int i = 0; i < 10; ++i) {
        // The field is the last item, so this index inserts right above it: with 10 items the row
        // goes in at 9 and the field moves to 10. The wait gives the layout and the scrolling that
        // follows it time to run.
        addRow(column->count() - 1);
        QTRY_VERIFY(inView());
    }
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);

    // The user scrolls away with the wheel while the field keeps the focus: the view stays
    // where the user took it.
    test::settleUntilNothingPending();
    // Taken once nothing is pending, so a late scroll towards the field cannot be mistaken for the
    // effect of the wheel.
    const int atField = scroll->verticalScrollBar()->value();
    const QPoint over = scroll->viewport()->rect().center();
    // An angle of 240 is two notches of 120, and a positive one scrolls up, so the value must fall
    // and the field moves towards the lower edge.
    QWheelEvent wheel(QPointF(over), QPointF(scroll->viewport()->mapToGlobal(over)), QPoint(), QPoint(0, 2 * 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &wheel);
    const int scrolled = scroll->verticalScrollBar()->value();
    ASSERT_LT(scrolled, atField);
    // Gives any delayed scroll back to the field its chance to run; the value must be the same
    // afterwards, although the field still has the focus.
    test::settleUntilNothingPending();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(field->hasFocus());
}

namespace {

// A page of a button, a scroll area 160 high holding `content`, and a second button.
struct ScrollPage {
    Page page;
    KavrelButton* before = new KavrelButton(QStringLiteral("Voor"), PrimaryButtonStyle{});
    KavrelScrollArea* scroll = new KavrelScrollArea();
    KavrelButton* after = new KavrelButton(QStringLiteral("Na"), PrimaryButtonStyle{});

    // The page is opened here, so the content must be complete enough to lay out before it is
    // passed in. The area's height is fixed at 160 however tall the content is, which lets the
    // number of paragraphs decide whether there is anything to scroll.
    explicit ScrollPage(QWidget* content) {
        page.resize(360, 320);
        page.column->addWidget(before);
        scroll->setFixedHeight(160);
        scroll->setContent(content);
        page.column->addWidget(scroll);
        page.column->addWidget(after);
        page.open();
    }
};

// Returns a widget without a parent for the caller to hand on. It holds labels and nothing that
// takes the focus; the cases that need a control add one to its layout.
QWidget* longText(int paragraphs) {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    for (int i = 0; i < paragraphs; ++i) {
        auto* text = new KavrelLabel(QStringLiteral("Een lange alinea die over meerdere regels doorloopt, zoals in "
                                                    "release notes of een voorbeeld van het verslag."),
                                     KavrelTextStyle::body, KavrelColor::textPrimary);
        text->setWrapping(true);
        column->addWidget(text);
    }
    return content;
}

}  // namespace

TEST(ScrollAreaTest, TextOnlyContentIsATabStopThatTheKeysScroll) {
    ScrollPage screen(longText(12));
    // Whether the area is a stop depends on its content being laid out, so this waits for it
    // before Tab is pressed.
    QTRY_VERIFY(screen.scroll->isKeyboardStop());
    screen.before->setFocus(Qt::TabFocusReason);
    tab();
    ASSERT_EQ(QApplication::focusWidget(), screen.scroll);
    QTRY_VERIFY(ringOf(screen.scroll)->isShown());
    QTRY_COMPARE(ringOf(screen.scroll)->opacity(), 1.0);
    // Drawn inside the area's edge, over the text.
    const QRect edge(screen.scroll->mapTo(&screen.page, QPoint(0, 0)), QSize(4, screen.scroll->height()));
    EXPECT_GT(ringPixels(screen.page.grab().toImage(), edge), 0);
    test::renderScreens(screen.page, QStringLiteral("design"), QStringLiteral("scroll-area-focus"));

    QScrollBar* bar = screen.scroll->verticalScrollBar();
    // The range must be longer than two pages, or the two moves down by a page would run into the
    // end early and the sums below would not hold.
    ASSERT_GT(bar->maximum(), 2 * bar->pageStep());
    const int line = bar->singleStep();
    const int page = bar->pageStep();
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<int(int)> expected;  // from the value before the key
    };
    // The steps build on one another. From 0 the value goes to line, line + page, line + 2 pages,
    // 2 pages and 1 page, then to the maximum, where it stays for one key, back up a page and to
    // 0. Changing the order changes what the later steps cover.
    const Step steps[] = {
        {Qt::Key_Down, {}, [&](int v) { return v + line; }},
        {Qt::Key_PageDown, {}, [&](int v) { return v + page; }},
        {Qt::Key_Space, {}, [&](int v) { return v + page; }},
        {Qt::Key_Up, {}, [&](int v) { return v - line; }},
        {Qt::Key_Space, Qt::ShiftModifier, [&](int v) { return v - page; }},
        {Qt::Key_End, {}, [&](int) { return bar->maximum(); }},
        {Qt::Key_PageDown, {}, [&](int) { return bar->maximum(); }},  // no further than the end
        {Qt::Key_PageUp, {}, [&](int v) { return v - page; }},
        {Qt::Key_Home, {}, [&](int) { return 0; }},
        {Qt::Key_Up, {}, [&](int) { return 0; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
        // Worked out before the key is sent, since it starts from the value the previous step
        // left.
        const int expected = step.expected(bar->value());
        QTest::keyClick(screen.scroll, step.key, step.modifiers);
        EXPECT_EQ(bar->value(), expected);
        EXPECT_EQ(QApplication::focusWidget(), screen.scroll);
    }
    // The area uses the scrolling keys itself but lets Tab through, so the focus can leave it.
    tab();
    EXPECT_EQ(QApplication::focusWidget(), screen.after);
}

TEST(ScrollAreaTest, OnlyScrollableContentWithoutControlsIsAStop) {
    struct Case {
        const char* what;
        std::function<QWidget*()> content;
        bool stop;
    };
    const Case cases[] = {
        {"text that fits", [] { return longText(1); }, false},
        {"long text", [] { return longText(12); }, true},
        {"long text with a button",
         [] {
             QWidget* content = longText(12);
             content->layout()->addWidget(new KavrelButton(QStringLiteral("Meer"), PrimaryButtonStyle{}));
             return content;
         },
         false},
        {"long text with a disabled button",
         [] {
             // A disabled button cannot take the focus, so without the area as a stop the keyboard
             // would have no way to scroll this text.
             QWidget* content = longText(12);
             auto* button = new KavrelButton(QStringLiteral("Meer"), PrimaryButtonStyle{});
             button->setEnabled(false);
             content->layout()->addWidget(button);
             return content;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScrollPage screen(c.content());
        // Settles instead of waiting for the expected value: a case expecting false would pass at
        // once, before the area had looked at its content.
        test::settleUntilNothingPending();
        EXPECT_EQ(screen.scroll->isKeyboardStop(), c.stop);
        // Checks the outcome for the user as well as the flag. When the area is no stop, the focus
        // may go to the button inside or to the one after it, so the check rules out the area
        // alone.
        screen.before->setFocus(Qt::TabFocusReason);
        tab();
        if (c.stop) EXPECT_EQ(QApplication::focusWidget(), screen.scroll);
        else EXPECT_NE(QApplication::focusWidget(), screen.scroll);
    }
}

TEST(ScrollAreaTest, TheStopFollowsTheContentAsItGrowsAndGainsAControl) {
    // The pointer is kept so that the same content can grow while it is on screen.
    QWidget* content = longText(1);
    ScrollPage screen(content);
    test::settleUntilNothingPending();
    EXPECT_FALSE(screen.scroll->isKeyboardStop());
    for (int i = 0; i < 12; ++i) {
        auto* more = new KavrelLabel(QStringLiteral("Nog een regel tekst die erbij komt."), KavrelTextStyle::body,
                                     KavrelColor::textPrimary);
        content->layout()->addWidget(more);
    }
    QTRY_VERIFY(screen.scroll->isKeyboardStop());

    // A control appears: the area hands the focus on, also when it arrives before the area
    // noticed, and is no stop from then on.
    auto* button = new KavrelButton(QStringLiteral("Meer"), PrimaryButtonStyle{});
    content->layout()->addWidget(button);
    // Shown at once, since a widget added to a visible layout otherwise appears only when the
    // event loop runs. Tab follows directly, while the area may still count itself as a stop, and
    // the focus must nevertheless move past it.
    button->show();
    screen.before->setFocus(Qt::TabFocusReason);
    tab();
    EXPECT_NE(QApplication::focusWidget(), screen.scroll);
    EXPECT_NE(QApplication::focusWidget(), screen.before);
    QTRY_VERIFY(!screen.scroll->isKeyboardStop());
}

TEST(KavrelMenuTest, TheMenuWearsThePaletteInBothAppearances) {
    KavrelMenu menu;
    // A single ampersand in an action's text marks a shortcut letter, so a name that contains one
    // has to be doubled to be shown as written.
    menu.addAction(KavrelMenu::plainTitle(QStringLiteral("R&D microfoon")));
    menu.addAction(QStringLiteral("MacBook-microfoon"));
    EXPECT_EQ(menu.actions().front()->text(), QStringLiteral("R&&D microfoon"));
    EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
    // The menu is built once, before the loop, so it has to take up the new colours itself when
    // the appearance changes. The text searched for stops after the third comma, which leaves the
    // opacity open.
    for (const KavrelScheme scheme : {KavrelScheme::light, KavrelScheme::dark}) {
        KavrelAppearance::shared().setEffective(scheme);
        const QColor card = KavrelColor::card.color();
        EXPECT_TRUE(menu.styleSheet().contains(
            QStringLiteral("rgba(%1,%2,%3,").arg(card.red()).arg(card.green()).arg(card.blue())));
    }
    KavrelAppearance::shared().setEffective(KavrelScheme::light);
    // Makes the last entry the highlighted one, so the picture shows both a plain and an active
    // row.
    menu.setActiveAction(menu.actions().back());
    menu.adjustSize();
    test::renderScreens(menu, QStringLiteral("design"), QStringLiteral("menu"));
}

TEST(FocusRingTest, RenderingsOfAFocusedButtonAndSettingsRow) {
    Page page;
    page.resize(460, 360);
    auto* button = new KavrelButton(QStringLiteral("Stoppen en afronden"),
                                    {KavrelButtonVariant::secondary, KavrelButtonSize::xl, true});
    auto* card = new KavrelCard(20);
    auto* toggle = new KavrelSwitchToggle(true, QStringLiteral("Tips tonen"));
    card->addContent(new SettingRow(QStringLiteral("Tips tonen"), QStringLiteral("Op het dashboard"), toggle));
    auto* group = new KavrelListGroup();
    auto* row = new KavrelListRow({.title = QStringLiteral("Nederlands"), .selected = true, .action = [] {}});
    group->addRow(row);
    group->addRow(new KavrelListRow({.title = QStringLiteral("English"), .action = [] {}}));
    page.column->addWidget(button);
    page.column->addWidget(card);
    page.column->addWidget(group);
    page.column->addStretch();
    page.open();
    const std::pair<QWidget*, const char*> shots[] = {{button, "focus-button"}, {toggle, "focus-setting-row"}, {row, "focus-list-row"}};
    for (const auto& [control, name] : shots) {
        // Setting the focus on a widget that already has it sends no focus event. Clearing it
        // first makes sure the Tab reason arrives and the ring shows, also for a control the
        // window focused on opening.
        control->clearFocus();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(ringOf(control)->isShown());
        test::renderScreens(page, QStringLiteral("design"), QString::fromLatin1(name));
    }
}

#include "KeyboardTests.moc"
