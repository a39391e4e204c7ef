/*
 * Drives the modal dialogs in real Qt windows and checks who holds focus and keyboard, what closes
 * a dialog and what remains once it is gone. Hosts are put up in three ways: built directly,
 * through a router with its view, or through a modifier. A host reports the wish to close through
 * its callback and the router or modifier then takes it down, so with a callback that merely
 * counts the host stays up. Focus checks need an active window and settled events: activate, show,
 * settle, then send input. The claim count and the reduced motion override are shared by the whole
 * process and outlive a single test.
 */
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelFittedScrollArea.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouterView.hpp"
#include "Kavrel/DesignSystem/KavrelOverlayClaims.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

using namespace kavrel;

namespace {

// A window with a focused text field, as a screen under a dialog would have.
struct Window {
    QWidget widget;
    // Owned by widget once the layout has taken it in, so the raw pointer is valid as long as this
    // struct lives.
    QLineEdit* field;

    Window() {
        widget.resize(800, 600);
        auto* layout = new QVBoxLayout(&widget);
        field = new QLineEdit();
        layout->addWidget(field);
        widget.show();
        widget.activateWindow();
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor. Without an active window, QApplication::focusWidget() would not report the
        // field.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
        field->setFocus();
        QApplication::processEvents();
    }
};

KavrelModalHost::Options options(bool dismissible) {
    KavrelModalHost::Options o;
    o.title = QStringLiteral("Opname beëindigen");
    o.description = QStringLiteral("Hiermee stop je de opname.");
    // Well under the 800 pixels of the test window, which leaves room beside the card for clicks
    // on the dimmed layer.
    o.maxWidth = 384;
    o.dismissible = dismissible;
    return o;
}

// Sends the key to whichever widget has the focus, as typing would, so the window under test has
// to be the active one first.
void escape() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }

void settle() {
    QApplication::processEvents();
    // processEvents() leaves deleteLater() deletions pending when called outside the event loop,
    // so they are sent by hand. The last pass then handles what those deletions posted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

}  // namespace

TEST(KavrelModalRouterTest, PresentReplacesTheActiveEntryWithAFreshId) {
    KavrelModalRouter router;
    QSignalSpy changes(&router, &KavrelModalRouter::activeChanged);
    auto build = [](QWidget* parent) { return new QWidget(parent); };
    router.present(build);
    ASSERT_TRUE(router.active());
    // A copy of the id, since the entry it came from is replaced by the next present().
    const QUuid first = router.active()->id;
    router.present(build);
    EXPECT_NE(router.active()->id, first);
    router.dismiss();
    EXPECT_FALSE(router.active());
    router.dismiss();  // nothing to close
    // One change for each present() and one for the first dismiss() make 3; the dismiss() with
    // nothing active stays silent.
    EXPECT_EQ(changes.count(), 3);
}

TEST(KavrelModalRouterTest, TheViewShowsOneModalAtATimeAndHandsFocusBack) {
    Window window;
    KavrelModalRouter router;
    // Declared after the window and the router it uses, so it is destroyed before both.
    KavrelModalRouterView view(&router, &window.widget);
    int dismissals = 0;
    auto present = [&] {
        router.present([&](QWidget* parent) {
            return new KavrelModalHost(options(true),
                                       [&] {
                                           ++dismissals;
                                           // Escape does not take the host away by itself: the
                                           // host runs this callback, the router drops its entry,
                                           // and the view then removes the host.
                                           router.dismiss();
                                       },
                                       nullptr, {}, parent);
        });
        // Lets a pending deletion of the replaced host run before the hosts and claims are
        // counted.
        settle();
    };
    present();
    EXPECT_EQ(KavrelOverlayClaims::actief, 1);
    EXPECT_NE(QApplication::focusWidget(), window.field);
    present();  // replaces: the first host leaves, the count stays at one
    EXPECT_EQ(KavrelOverlayClaims::actief, 1);
    EXPECT_EQ(window.widget.findChildren<KavrelModalHost*>().size(), 1);
    escape();
    settle();
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(router.active());
    EXPECT_EQ(KavrelOverlayClaims::actief, 0);
    EXPECT_TRUE(window.widget.findChildren<KavrelModalHost*>().isEmpty());
    // The focus returns to the field although two hosts came and went: the second one must not
    // hand it to something inside the first.
    EXPECT_EQ(QApplication::focusWidget(), window.field);
}

TEST(KavrelModalHostTest, EscapeIsSwallowedAndClosesOnlyADismissibleDialog) {
    for (bool dismissible : {true, false}) {
        Window window;
        int dismissals = 0;
        int escapesBehind = 0;
        // The host has two owners, this pointer and its parent window. Deleting it first takes it
        // off the parent's list of children, so the window does not delete it again.
        auto host = std::make_unique<KavrelModalHost>(options(dismissible), [&] { ++dismissals; }, nullptr,
                                                      QList<QWidget*>{}, &window.widget);
        host->show();
        settle();
        // A shortcut on Escape behind the dialog never fires.
        auto* shortcutTarget = new QAction(&window.widget);
        shortcutTarget->setShortcut(Qt::Key_Escape);
        window.widget.addAction(shortcutTarget);
        QObject::connect(shortcutTarget, &QAction::triggered, [&] { ++escapesBehind; });
        escape();
        // The callback counts without closing anything, so the same host can go on to take the two
        // clicks below.
        EXPECT_EQ(dismissals, dismissible ? 1 : 0);
        EXPECT_EQ(escapesBehind, 0);
        EXPECT_TRUE(host->closeButton()->isEnabled() == dismissible);
        // A click on the dimmed layer closes only a dismissible dialog.
        QTest::mouseClick(host.get(), Qt::LeftButton, {}, QPoint(5, 5));
        // For the dismissible host, Escape made 1 and this click makes 2; for the other both are
        // refused and the count stays 0.
        EXPECT_EQ(dismissals, dismissible ? 2 : 0);
        // A click on the card does not.
        QTest::mouseClick(host->card(), Qt::LeftButton, {}, QPoint(40, 40));
        EXPECT_EQ(dismissals, dismissible ? 2 : 0);
        host.reset();
        EXPECT_EQ(KavrelOverlayClaims::actief, 0);
    }
}

TEST(KavrelModalHostTest, OtherKeysReachTheFocusedControl) {
    Window window;
    auto* field = new QLineEdit();
    int dismissals = 0;
    // On the stack with a parent, the host must be declared after the window: locals are destroyed
    // in reverse order, and a window that went first would delete a child that was never on the
    // heap.
    KavrelModalHost host(options(true), [&] { ++dismissals; }, field, {}, &window.widget);
    host.show();
    settle();
    field->setFocus();
    QSignalSpy returns(field, &QLineEdit::returnPressed);
    QTest::keyClicks(field, QStringLiteral("ok"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("ok"));
    // Return has to arrive in the field as an ordinary key, neither swallowed like Escape nor
    // taken as a wish to close.
    EXPECT_EQ(returns.count(), 1);
    EXPECT_EQ(dismissals, 0);
}

TEST(KavrelModalHostTest, ClaimCountNeverGoesBelowZero) {
    // The count is static, so it is set to a known start whatever ran before.
    KavrelOverlayClaims::actief = 0;
    KavrelOverlayClaims::release();
    EXPECT_EQ(KavrelOverlayClaims::actief, 0);
    {
        Window window;
        KavrelModalHost host(options(true), {}, nullptr, {}, &window.widget);
        host.show();
        settle();
        EXPECT_EQ(KavrelOverlayClaims::actief, 1);
        // Gives up the claim while the host object still exists; the destructor at the end of the
        // block then has to leave the count at 0 as well.
        host.disappear();
        host.disappear();  // a second disappearance changes nothing
        EXPECT_EQ(KavrelOverlayClaims::actief, 0);
    }
    EXPECT_EQ(KavrelOverlayClaims::actief, 0);
}

TEST(KavrelModalModifierTest, ClosingSetsTheFlagBeforeTheExtraDismissAction) {
    Window window;
    std::vector<QString> order;
    // The lambdas below capture this variable by reference and read it when they run, so they may
    // run only after kavrelModal() has returned and the assignment is done.
    KavrelModalModifier* modal = nullptr;
    modal = kavrelModal(
        &window.widget, options(true), nullptr,
        [&] {
            auto* done = new KavrelButton(QStringLiteral("Verder opnemen"), {KavrelButtonVariant::ghost, KavrelButtonSize::m, true});
            // With modal as the context object, the connection ends when either the button or the
            // modifier is destroyed.
            QObject::connect(done, &QAbstractButton::clicked, modal, [&] { modal->setPresented(false); });
            return QList<QWidget*>{done};
        },
        [&] { order.push_back(modal->isPresented() ? QStringLiteral("action while shown") : QStringLiteral("action after")); });
    QObject::connect(modal, &KavrelModalModifier::presentedChanged,
                     [&](bool shown) { order.push_back(shown ? QStringLiteral("shown") : QStringLiteral("hidden")); });
    modal->setPresented(true);
    settle();
    ASSERT_NE(modal->host(), nullptr);
    EXPECT_EQ(KavrelOverlayClaims::actief, 1);
    escape();
    settle();
    // Escape clears the flag, which emits "hidden", and only then runs the dismiss action, which
    // finds isPresented() false. Run the other way round, the action would have logged "action
    // while shown".
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("shown"), QStringLiteral("hidden"), QStringLiteral("action after")}));
    EXPECT_EQ(KavrelOverlayClaims::actief, 0);
    EXPECT_EQ(QApplication::focusWidget(), window.field);

    // An action button closes it without the extra dismiss action.
    order.clear();
    modal->setPresented(true);
    settle();
    auto buttons = modal->host()->findChildren<KavrelButton*>();
    // The close button is not a KavrelButton, or this would find two; front() is therefore the
    // action.
    ASSERT_EQ(buttons.size(), 1);
    QTest::mouseClick(buttons.front(), Qt::LeftButton, {}, buttons.front()->rect().center());
    settle();
    // The button calls setPresented(false) itself. That route emits the change but skips the
    // dismiss action, which belongs to closing by Escape or the like.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("shown"), QStringLiteral("hidden")}));
    EXPECT_EQ(KavrelOverlayClaims::actief, 0);
}

// The card's shadow is the largest image a window draws: it goes with the dialog, and a dialog
// kept hidden holds none of it.
TEST(KavrelModalHostTest, TheCardShadowIsLetGoWhenTheDialogIsHidden) {
    Window window;
    auto* host = new KavrelModalHost(options(true), [] {}, nullptr, {}, &window.widget);
    host->setGeometry(window.widget.rect());
    host->show();
    settle();
    (void)window.widget.grab();
    // grab() paints the window and its children at once, without waiting for a paint event, so the
    // shadow has been drawn by now.
    EXPECT_GT(host->shadowBytes(), 0);
    host->hide();
    // Checked with no events processed in between: hide() itself must free the image, not a later
    // turn of the event loop.
    EXPECT_EQ(host->shadowBytes(), 0);
    host->show();
    (void)window.widget.grab();
    EXPECT_GT(host->shadowBytes(), 0);
    delete host;
}

TEST(KavrelModalModifierTest, WithMotionTheDialogFadesAndGrowsToItsFullPresence) {
    // Set before the dialog is presented, so that its appearance is animated.
    KavrelReducedMotion::shared().setOverride(false);
    Window window;
    KavrelModalModifier* modal = kavrelModal(&window.widget, options(true), nullptr, nullptr);
    modal->setPresented(true);
    ASSERT_NE(modal->host(), nullptr);
    KavrelModalHost* host = modal->host();
    // Read before any event is processed, while the animation cannot have finished yet.
    EXPECT_LT(host->presence(), 1.0);
    // The comparison is exact, so the animation has to land on 1.0 and not just near it, within 5
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->presence() == 1.0 && host->appearProgress() == 1.0; }, 5000));
    modal->setPresented(false);
    settle();
    // The override sits in a shared object, so it is switched to reduced motion again before the
    // next test.
    KavrelReducedMotion::shared().setOverride(true);
}

TEST(KavrelModalHostKeyboardTest, TabGoesRoundTheDialogAndNothingBehindGetsAKeyOrTheFocus) {
    Window window;
    auto* behind = new KavrelButton(QStringLiteral("Uitloggen"), SecondaryButtonStyle{});
    window.widget.layout()->addWidget(behind);
    QSignalSpy behindClicks(behind, &QAbstractButton::clicked);
    auto* field = new QLineEdit();
    auto* confirm = new KavrelButton(QStringLiteral("Opslaan"), PrimaryButtonStyle{true});
    auto* cancel = new KavrelButton(QStringLiteral("Annuleren"), SecondaryButtonStyle{});
    KavrelModalHost host(options(true), {}, field, {confirm, cancel}, &window.widget);
    host.show();
    settle();

    const QList<QWidget*> stops = host.tabStops();
    // An ASSERT, because the loops below index this list modulo 4 and count on this order.
    ASSERT_EQ(stops, (QList<QWidget*>{host.closeButton(), field, confirm, cancel}));
    // The dialog opens with the focus in its field, ready to type.
    EXPECT_EQ(QApplication::focusWidget(), field);
    // Forward twice round, then backward once round, in the dialog's own order.
    for (int i = 2; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The focus starts on the field, index 1. The first Tab gives i = 2, confirm; then 3,
        // cancel; then 4 % 4 = 0, the close button; i = 9 ends on the field again.
        EXPECT_EQ(QApplication::focusWidget(), stops[i % 4]) << i;
    }
    for (int i = 0; i >= -3; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        // Adding 4 keeps the index from going negative, as -3 % 4 is -3 in C++. From the field the
        // steps are 0, then 3, 2 and 1: close button, cancel, confirm and the field again.
        EXPECT_EQ(QApplication::focusWidget(), stops[(i + 4) % 4]) << i;
    }

    // A key sent behind the dimmed layer goes nowhere; a focus moved there comes back.
    QTest::keyClick(behind, Qt::Key_Space);
    // Both keys are sent straight to widgets behind the dialog, past the focus, so holding the
    // focus is not enough: the dialog has to stop keys by their target.
    QTest::keyClick(window.field, Qt::Key_A);
    EXPECT_EQ(behindClicks.count(), 0);
    EXPECT_TRUE(window.field->text().isEmpty());
    window.field->setFocus(Qt::OtherFocusReason);
    // Polled, because the focus may come back in a later turn of the event loop. While nothing has
    // the focus, isAncestorOf() gets null and is false.
    QTRY_VERIFY(host.isAncestorOf(QApplication::focusWidget()));

    // Gone, the dialog hands back the focus it found, and Tab walks the window again.
    host.disappear();
    EXPECT_EQ(QApplication::focusWidget(), window.field);
    QTest::keyClick(window.field, Qt::Key_Tab);
    // The host still exists as a child of the window, but its controls no longer take part in the
    // Tab order.
    EXPECT_EQ(QApplication::focusWidget(), behind);
}

TEST(KavrelModalHostKeyboardTest, EscapeInAnotherWindowLeavesTheDialogAlone) {
    Window window;
    int dismissals = 0;
    KavrelModalHost host(options(true), [&] { ++dismissals; }, nullptr, {}, &window.widget);
    host.show();
    settle();

    Window other;  // made active now
    QSignalSpy typed(other.field, &QLineEdit::textEdited);
    // Goes to a window the dialog does not cover, so it must not count as a dismissal even though
    // the dialog is still up.
    QTest::keyClick(other.field, Qt::Key_Escape);
    QTest::keyClicks(other.field, QStringLiteral("ok"));
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(other.field->text(), QStringLiteral("ok"));
    EXPECT_TRUE(host.isLive());

    // escape() follows the application's focus, which is in the other window until this one is
    // active again.
    window.widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.widget));
    escape();
    EXPECT_EQ(dismissals, 1);
}

TEST(KavrelModalHostKeyboardTest, TheNewerDialogOwnsTheKeyboardAndHandsItBackToTheOlder) {
    Window window;
    auto* olderButton = new KavrelButton(QStringLiteral("Doorgaan"), SecondaryButtonStyle{});
    int olderDismissals = 0;
    KavrelModalHost older(options(true), [&] { ++olderDismissals; }, nullptr, {olderButton}, &window.widget);
    older.show();
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Fixes the exact control that must get the focus back once the newer dialog is hidden.
    ASSERT_EQ(QApplication::focusWidget(), olderButton);

    auto* newerButton = new KavrelButton(QStringLiteral("Opslaan"), PrimaryButtonStyle{true});
    int newerDismissals = 0;
    auto newer = std::make_unique<KavrelModalHost>(options(true), [&] { ++newerDismissals; }, nullptr,
                                                   QList<QWidget*>{newerButton}, &window.widget);
    newer->show();
    settle();
    // Four presses go past the end of a dialog with one action, so a Tab that leaked into the
    // older dialog or the window would show.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(newer->isAncestorOf(QApplication::focusWidget())) << i;
    }
    escape();
    EXPECT_EQ(newerDismissals, 1);
    // Both hosts are live, yet one Escape reaches the newer alone. Its callback just counts, so it
    // stays up until hide().
    EXPECT_EQ(olderDismissals, 0);

    // Hidden, the newer one gives the keyboard back to the older, focus on its button again.
    newer->hide();
    EXPECT_EQ(QApplication::focusWidget(), olderButton);
    escape();
    EXPECT_EQ(olderDismissals, 1);
    EXPECT_EQ(KavrelOverlayClaims::actief, 1);
    newer.reset();
    // hide() already gave up the newer host's claim, taking the count from 2 to 1. If its
    // destructor released once more, the older dialog's claim would be lost and this would read 0.
    EXPECT_EQ(KavrelOverlayClaims::actief, 1);
}

// Closed with the pointer, a dialog gives the focus back as a click would: no ring on the control
// behind it. From the keyboard the ring shows where the user is. Whatever had the focus before,
// the window's first control keeps it, and nothing else in the window gets it.
TEST(KavrelModalHostKeyboardTest, TheFocusComesBackWithARingOnlyWhenClosedFromTheKeyboard) {
    enum class Close { clickOnAction, clickOnClose, clickBesideTheCard, escape, returnOnAction };
    struct Case {
        const char* name;
        Close close;
        Qt::FocusReason before;  // how the control behind got its focus
        // Whether the control behind should show its ring after the dialog has closed.
        bool ring;
    };
    // The row "after Tab" differs from the first only in how the footer got its focus. It still
    // expects no ring, so the way of closing decides and not the earlier reason.
    const Case cases[] = {
        {"action clicked", Close::clickOnAction, Qt::ActiveWindowFocusReason, false},
        {"close button clicked", Close::clickOnClose, Qt::ActiveWindowFocusReason, false},
        {"click beside the card", Close::clickBesideTheCard, Qt::ActiveWindowFocusReason, false},
        {"action clicked after Tab", Close::clickOnAction, Qt::TabFocusReason, false},
        {"Escape", Close::escape, Qt::ActiveWindowFocusReason, true},
        {"Return on the action", Close::returnOnAction, Qt::ActiveWindowFocusReason, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(800, 600);
        auto* layout = new QVBoxLayout(&window);
        auto* footer = new KavrelButton(QStringLiteral("Demo Gebruiker"), SecondaryButtonStyle{});
        auto* other = new KavrelButton(QStringLiteral("Instellingen"), SecondaryButtonStyle{});
        layout->addWidget(footer);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        footer->setFocus(c.before);
        KavrelModalModifier* modal = nullptr;
        modal = kavrelModal(&window, options(true), nullptr, [&] {
            auto* done = new KavrelButton(QStringLiteral("Top"), PrimaryButtonStyle{true});
            // The pointer is local to the builder, so the test finds the button again by this
            // name.
            done->setObjectName(QStringLiteral("done"));
            QObject::connect(done, &QAbstractButton::clicked, modal, [&] { modal->setPresented(false); });
            return QList<QWidget*>{done};
        });
        modal->setPresented(true);
        settle();
        KavrelModalHost* host = modal->host();
        ASSERT_NE(host, nullptr);
        auto* done = host->findChild<QWidget*>(QStringLiteral("done"));
        switch (c.close) {
        case Close::clickOnAction: QTest::mouseClick(done, Qt::LeftButton); break;
        case Close::clickOnClose: QTest::mouseClick(host->closeButton(), Qt::LeftButton); break;
        case Close::clickBesideTheCard: QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(4, 4)); break;
        case Close::escape: escape(); break;
        case Close::returnOnAction:
            // Return has to be typed on the action itself, so the focus is moved there first, as
            // Tab would.
            done->setFocus(Qt::TabFocusReason);
            QTest::keyClick(done, Qt::Key_Return);
            break;
        }
        settle();
        ASSERT_FALSE(modal->isPresented());
        EXPECT_EQ(QApplication::focusWidget(), footer);
        EXPECT_EQ(footer->focusRing()->isShown(), c.ring);
        EXPECT_FALSE(other->focusRing()->isShown());
        // Goes while the window and the pointer captured by reference still exist; settle() then
        // clears what it left pending before the next case.
        delete modal;
        settle();
    }

    // A dialog over a window where nothing had the focus leaves nothing focused behind it.
    QWidget window;
    window.resize(800, 600);
    auto* layout = new QVBoxLayout(&window);
    auto* first = new KavrelButton(QStringLiteral("Home"), SecondaryButtonStyle{});
    layout->addWidget(first);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Activating a window can focus its first control, which would spoil the premise that nothing
    // has the focus.
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    auto* done = new KavrelButton(QStringLiteral("Top"), PrimaryButtonStyle{true});
    auto host = std::make_unique<KavrelModalHost>(options(true), [] {}, nullptr, QList<QWidget*>{done}, &window);
    host->show();
    settle();
    ASSERT_TRUE(host->isAncestorOf(QApplication::focusWidget()));
    // The button has no slot, so the click closes nothing; it makes the pointer the last input
    // before hide().
    QTest::mouseClick(done, Qt::LeftButton);
    host->hide();  // as a presenter takes it away
    settle();
    EXPECT_FALSE(first->hasFocus());
    EXPECT_FALSE(first->focusRing()->isShown());
}

// A dialog whose text is taller than its window scrolls it, and its title and its actions stay
// in view: the last line can be reached with the wheel, the scroll bar and the keyboard.
TEST(KavrelModalHostTest, ADialogTallerThanItsWindowScrollsToItsLastLine) {
    Window window;
    window.widget.resize(800, 400);
    auto* content = new QWidget;
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    for (int i = 1; i <= 40; ++i) lines->addWidget(new KavrelLabel(QStringLiteral("Regel %1").arg(i), KavrelTextStyle::body, KavrelColor::textPrimary));
    // Items count from 0, so 39 is "Regel 40". The cast holds because the loop put nothing but
    // labels in this layout.
    auto* last = static_cast<KavrelLabel*>(lines->itemAt(39)->widget());
    auto* done = new KavrelButton(QStringLiteral("Top"), PrimaryButtonStyle{true});
    KavrelModalHost host(options(true), [] {}, content, {done}, &window.widget);
    host.show();
    settle();

    ASSERT_NE(host.bodyScroll(), nullptr);
    QScrollBar* bar = host.bodyScroll()->verticalScrollBar();
    const QRect card = host.card()->geometry();
    EXPECT_LE(card.height(), window.widget.height());
    ASSERT_GT(bar->maximum(), 0) << "the lines should not fit the window";
    const auto inView = [&](QWidget* widget) {
        const QRect shown(widget->mapTo(host.bodyScroll()->viewport(), QPoint(0, 0)), widget->size());
        return host.bodyScroll()->viewport()->rect().contains(shown);
    };
    // The same check against the card, for the parts that must not scroll away with the text.
    const auto onCard = [&](QWidget* widget) {
        return host.card()->rect().contains(QRect(widget->mapTo(host.card(), QPoint(0, 0)), widget->size()));
    };
    EXPECT_FALSE(inView(last));
    EXPECT_TRUE(onCard(done));
    EXPECT_TRUE(onCard(host.closeButton()));

    // The wheel over the text.
    const QPoint over = host.bodyScroll()->viewport()->rect().center();
    // The limit of 100 ends the loop if the bar stops moving; the check after it then fails
    // instead of the test hanging.
    for (int i = 0; i < 100 && bar->value() < bar->maximum(); ++i) {
        // An angle of -120 is one notch of an ordinary wheel towards the user, which scrolls down.
        // Local and global position name the same point.
        QWheelEvent wheel(QPointF(over), QPointF(host.bodyScroll()->viewport()->mapToGlobal(over)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(host.bodyScroll()->viewport(), &wheel);
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(inView(last));
    EXPECT_TRUE(onCard(done));

    // The keyboard: the text is a Tab stop of its own, End and Home go to its ends.
    bar->setValue(0);
    settle();
    ASSERT_TRUE(host.bodyScroll()->isKeyboardStop());
    // Being a keyboard stop is not enough: the dialog walks its own list with Tab, so the scroll
    // area has to be in that list too.
    ASSERT_TRUE(host.tabStops().contains(host.bodyScroll()));
    host.bodyScroll()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(host.bodyScroll(), Qt::Key_End);
    EXPECT_TRUE(inView(last));
    QTest::keyClick(host.bodyScroll(), Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);

    // A window with room shows it all, with nothing to scroll.
    window.widget.resize(800, 1600);
    settle();
    // The open dialog follows its window from 400 to 1600 high, and the scroll range shrinks to
    // nothing.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_TRUE(inView(last));
}

// Content that scrolls by itself is not put in a second scroll area.
TEST(KavrelModalHostTest, ContentThatScrollsByItselfIsNotWrappedAgain) {
    Window window;
    auto* list = new KavrelScrollArea;
    list->setContent(new QWidget);
    KavrelModalHost host(options(true), [] {}, list, {}, &window.widget);
    // Checked without show(): whether to wrap the content is settled when the host is built, and
    // null means no scroll area was added.
    EXPECT_EQ(host.bodyScroll(), nullptr);
    int areas = 0;
    // Starts at the parent so that the list itself is not counted, then climbs to the top window,
    // adding 1 for each scroll area on the way.
    for (QWidget* w = list->parentWidget(); w; w = w->parentWidget()) areas += qobject_cast<QAbstractScrollArea*>(w) != nullptr;
    EXPECT_EQ(areas, 0);
}
