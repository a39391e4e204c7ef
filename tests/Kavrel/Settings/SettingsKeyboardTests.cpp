#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/V7Segmented.hpp"
#include "Kavrel/Features/Settings/ChangeEmailModal.hpp"
#include "Kavrel/Features/Settings/ProfileSettingsView.hpp"
#include "tests/appsupport/KeyboardWalk.hpp"
#include "SettingsFixture.hpp"

namespace kavrel::test {
namespace {

TEST_F(SettingsScreens, TheAddressDialogHoldsTheKeyboardAndGivesTheFocusBack) {
    ASSERT_TRUE(harness->signInDemo());
    showSettings();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // To the profile page and its change button with Tab, Return and Space only.
    ASSERT_TRUE(tabTo(window.get(), find("settingsNav-profile")));
    EXPECT_TRUE(qobject_cast<KavrelPressable*>(find("settingsNav-profile"))->focusRing()->isShown());
    press(Qt::Key_Return);
    QTRY_VERIFY(find("changeEmailButton") != nullptr && find("changeEmailButton")->isVisible());
    QWidget* change = find("changeEmailButton");
    ASSERT_TRUE(tabTo(window.get(), change));
    press(Qt::Key_Space);
    QTRY_VERIFY(find<KavrelModalHost>("changeEmailModalHost") != nullptr);
    auto* host = find<KavrelModalHost>("changeEmailModalHost");
    auto* modal = find<ChangeEmailModal>("changeEmailModal");
    ASSERT_TRUE(tabTo(window.get(), modal->emailField()->lineEdit()));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("nieuw@example.com"));

    // Round and round the dialog; nothing behind the dimmed layer is ever reached.
    for (int i = 0; i < 16; ++i) {
        press(i % 5 == 4 ? Qt::Key_Backtab : Qt::Key_Tab);
        ASSERT_TRUE(host->isAncestorOf(QApplication::focusWidget())) << i;
    }
    // A key sent to the sign-out button behind goes nowhere: the dialog and its text stay.
    QTest::keyClick(find("settingsLogoutButton"), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(find("signOutModal"), nullptr);
    EXPECT_EQ(find<KavrelModalHost>("changeEmailModalHost"), host);
    EXPECT_EQ(modal->emailField()->text(), QStringLiteral("nieuw@example.com"));

    // Escape closes it, and the change button has the focus again.
    press(Qt::Key_Escape);
    QTRY_VERIFY(!router->active().has_value());
    EXPECT_EQ(QApplication::focusWidget(), change);
    EXPECT_TRUE(qobject_cast<KavrelPressable*>(change)->focusRing()->isShown());
}

TEST_F(SettingsScreens, EveryTabStopOnEveryPageShowsTheFocus) {
    ASSERT_TRUE(harness->signInDemo());
    showSettings();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    for (SettingsSection section : allSettingsSections()) {
        const QByteArray navName = "settingsNav-" + QByteArray(toString(section).data(), qsizetype(toString(section).size()));
        QWidget* nav = find(navName.constData());
        ASSERT_TRUE(tabTo(window.get(), nav)) << navName.constData();
        press(Qt::Key_Return);
        QApplication::processEvents();
        // Once round the window from the page's navigation row back to it.
        QSet<QWidget*> seen;
        for (int i = 0; i < 80; ++i) {
            press(Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr) << navName.constData();
            if (focus == nav || seen.contains(focus)) break;
            seen.insert(focus);
            EXPECT_TRUE(showsFocus(focus)) << navName.constData() << ": " << focus->metaObject()->className() << " "
                                           << focus->objectName().toStdString();
        }
        EXPECT_GT(seen.size(), allSettingsSections().size()) << navName.constData();
    }
}

TEST_F(SettingsScreens, ALongAccountNameShowsItsStartOnceSaved) {
    ASSERT_TRUE(harness->signInDemo());
    auto* page = show(new ProfileSettingsView(model(), *router, nullptr));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* field = find<KavrelLineEdit>("fullNameEdit");
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    const QString name = QStringLiteral("Anna Catharina Wilhelmina van der Heijden-Oosterhuis");
    QTest::keyClicks(field, name);
    EXPECT_EQ(field->cursorPosition(), name.size());
    // A click on Save leaves the focus where it was; the saved name is done with.
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(page->showsSaved());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 0);
}

}  // namespace
}  // namespace kavrel::test
