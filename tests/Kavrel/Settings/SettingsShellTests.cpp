/*
 * Checks the frame around the settings pages: the navigation rows and headings, requests for a
 * page, the support mails, the version line and signing out. The tests show the settings screen
 * alone, or the whole main window where a request has to travel through it. They click rows by
 * section or object name and read the result from the view, the router, the model or the links the
 * fixture collected.
 */
#include "tests/Kavrel/Settings/SettingsFixture.hpp"

#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/V7NavRow.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Shell/MainWindowView.hpp"
#include "Kavrel/Features/Settings/SupportMail.hpp"

#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include <QUrlQuery>

namespace kavrel::test {
namespace {

// Gives an empty string when the page has no title widget, so a comparison fails with a message
// instead of crashing the test.
QString pageTitle(const SettingsRootView& view) {
    auto* title = view.findChild<V7Title*>(QStringLiteral("settingsPageTitle"));
    return title ? title->heading()->text() : QString();
}

TEST_F(SettingsScreens, AFreshScreenShowsThePreferencesInTheNavigationOrder) {
    auto* view = showSettings();
    EXPECT_EQ(view->section(), SettingsSection::preferences);
    EXPECT_EQ(pageTitle(*view), KavrelCopy::shared().text("mac.settings_preferences"));
    EXPECT_EQ(view->page()->objectName(), QStringLiteral("preferencesView"));
    const std::vector<SettingsSection> order{SettingsSection::preferences,   SettingsSection::theme,
                                             SettingsSection::audio,         SettingsSection::notifications,
                                             SettingsSection::updates,       SettingsSection::reportOptions,
                                             SettingsSection::calendar,      SettingsSection::connectors,
                                             SettingsSection::profile};
    EXPECT_EQ(SettingsRootView::visibleSections(), order);
    for (const auto section : order) {
        ASSERT_NE(view->navRow(section), nullptr);
        // Covers both sides in one check: preferences is selected and the eight other rows are
        // not.
        EXPECT_EQ(view->navRow(section)->isSelected(), section == SettingsSection::preferences);
    }
    // Each row opens its page with its title.
    for (const auto section : order) {
        QTest::mouseClick(view->navRow(section), Qt::LeftButton);
        EXPECT_EQ(view->section(), section);
        EXPECT_EQ(pageTitle(*view), SettingsRootView::title(section));
        EXPECT_TRUE(view->navRow(section)->isSelected());
    }
    // The loop above ended on the last section, so this render shows the profile page.
    test::renderScreens(*window, QStringLiteral("settings"), QStringLiteral("shell-profile"));
}

TEST_F(SettingsScreens, GroupHeadingsKeepTheirRoomAboveAndBelow) {
    auto* view = showSettings();
    struct Case {
        const char* heading;
        SettingsSection above, below;
    };
    // Each heading stands between two rows that are neighbours in the navigation order: the last
    // of one group and the first of the next.
    for (const Case& c : {Case{"record.more_options_label", SettingsSection::updates, SettingsSection::reportOptions},
                          Case{"account.heading", SettingsSection::connectors, SettingsSection::profile}}) {
        SCOPED_TRACE(c.heading);
        auto* heading = view->findChild<QWidget*>(QStringLiteral("settingsNavHeading-") + QString::fromLatin1(c.heading));
        ASSERT_NE(heading, nullptr);
        // Measured in the view's coordinates, so rows and headings can be compared whatever their
        // direct parents are.
        const auto top = [&](QWidget* widget) { return widget->mapTo(view, QPoint(0, 0)).y(); };
        // 20 above the heading and 6 below it, plus the rows' own 2 apart.
        EXPECT_EQ(top(heading) - (top(view->navRow(c.above)) + view->navRow(c.above)->height()), 22);
        EXPECT_EQ(top(view->navRow(c.below)) - (top(heading) + heading->height()), 8);
    }
}

TEST_F(SettingsScreens, ARequestedPageOpensWhenTheScreenAppearsAndWhileItShows) {
    // Set before the screen exists, so it has to be picked up as the screen is built or shown. The
    // second half makes a request of a screen that is already there.
    model().setRequestedSettingsSection(SettingsSection::profile);
    auto* view = showSettings();
    EXPECT_EQ(view->section(), SettingsSection::profile);
    // A request is used up once its page is open.
    EXPECT_EQ(model().requestedSettingsSection(), std::nullopt);

    view->select(SettingsSection::audio);
    window->resize(1000, 300);  // short enough that the updates row has to be scrolled to
    // Lets the layout take in the new height first; the scrolling has to work with the short
    // window.
    QApplication::processEvents();
    model().setRequestedSettingsSection(SettingsSection::updates);
    // No events are run between the request and this check, so the screen has to follow the
    // model's change directly.
    EXPECT_EQ(view->section(), SettingsSection::updates);
    EXPECT_EQ(view->page()->objectName(), QStringLiteral("updatesSettingsView"));
    EXPECT_EQ(model().requestedSettingsSection(), std::nullopt);
    auto* row = view->navRow(SettingsSection::updates);
    const QRect visible = view->navScroll()->viewport()->rect();
    // The row is translated to the viewport's coordinates, and contains() asks for the whole
    // rectangle: a row that is half visible fails.
    const QRect rowRect(row->mapTo(view->navScroll()->viewport(), QPoint(0, 0)), row->size());
    EXPECT_TRUE(visible.contains(rowRect)) << "the requested page's row is scrolled into view";
}

// The dashboard's start blockers and the footer menu reach a page through the main window.
TEST_F(SettingsScreens, TheAudioSettingsRequestOfTheDashboardLandsOnTheAudioPage) {
    ASSERT_TRUE(harness->signInDemoAndSettle());
    auto* main = show(new MainWindowView(model(), hooks()));
    // The page is named before the section is asked for, so the request is already waiting when
    // the settings screen appears.
    model().setRequestedSettingsSection(SettingsSection::audio);
    model().setRequestedSection(SidebarSection::settings);
    QTRY_VERIFY(find<SettingsRootView>("section-settings") != nullptr);
    auto* settings = find<SettingsRootView>("section-settings");
    EXPECT_EQ(settings->section(), SettingsSection::audio);
    EXPECT_NE(settings->page()->findChild<QWidget*>(QStringLiteral("audioTestPanel")), nullptr)
        << "the sound page carries its own audio test";
    model().setUnseenNotes({});  // the what's-new sheet would cover the page
    QApplication::processEvents();
    renderScreens(*main, QStringLiteral("settings"), QStringLiteral("audio"));

    // Asked again while the settings already show, from another page.
    settings->select(SettingsSection::theme);
    // Now the settings section is already the current one, so this has to work without a new
    // screen being opened.
    model().setRequestedSettingsSection(SettingsSection::audio);
    model().setRequestedSection(SidebarSection::settings);
    QApplication::processEvents();
    // Looked up again, so the check holds whether the main window kept its settings screen or made
    // another.
    EXPECT_EQ(find<SettingsRootView>("section-settings")->section(), SettingsSection::audio);
    (void)main;
}

TEST_F(SettingsScreens, SupportMailsCarryTheirSubjectBodyAndVersion) {
    auto* view = showSettings();
    QTest::mouseClick(find("settingsFeedbackRow"), Qt::LeftButton);
    QTest::mouseClick(find("settingsProblemRow"), Qt::LeftButton);
    // Stops the test here if a link is missing, because the lines below index both. They are in
    // click order: feedback first, then the problem report.
    ASSERT_EQ(opened.size(), 2u);
    const QString version = QString::fromStdString(model().env().config().appVersion());

    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opened[0].path(), QStringLiteral("support@kavrey.com"));
    const QUrlQuery feedback(opened[0]);
    EXPECT_EQ(feedback.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              KavrelCopy::shared().text("settings.feedback_subject"));
    // The feedback mail has no body item at all, not one that is empty.
    EXPECT_FALSE(feedback.hasQueryItem(QStringLiteral("body")));

    const QUrlQuery problem(opened[1]);
    EXPECT_EQ(problem.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              KavrelCopy::shared().text("settings.problem_subject"));
    // The line breaks leave room to write above the version. The same layout is checked below with
    // a fixed version, "1.4.2".
    EXPECT_EQ(problem.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("\n\n\nKavrey ") + version + QStringLiteral(" · Linux"));
    EXPECT_EQ(SupportMail::problemReportBody(QStringLiteral("1.4.2")), QStringLiteral("\n\n\nKavrey 1.4.2 · Linux"));

    // Values that mean something in a query stay whole values.
    struct Case {
        QString subject;
        std::optional<QString> body;
    };
    // Characters that separate parts of a link have to come back as plain text. Unescaped,
    // "a&b=c+d" would end the subject at "a" and start an item "b", and the "#" would cut off the
    // rest of the body. In the last case the "&" would begin a second body, making three items
    // where two are expected.
    for (const Case& c : std::vector<Case>{{QStringLiteral("a&b=c+d"), QStringLiteral("x?y#z 100%")},
                                           {QStringLiteral("Één · twee"), std::nullopt},
                                           {QStringLiteral(""), QStringLiteral("line\r\nnext&body=evil")}}) {
        const QUrl url = SupportMail::url(c.subject, c.body);
        ASSERT_TRUE(url.isValid()) << c.subject.toStdString();
        const QUrlQuery query(url);
        // Counting the items catches a value that has split up, which reading subject and body by
        // name could miss.
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), c.body ? 2 : 1);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), c.subject);
        if (c.body) {
            EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), *c.body);
        }
    }
    (void)view;
}

TEST_F(SettingsScreens, TheVersionLineFillsItsPlaceholder) {
    showSettings();
    auto* line = find<KavrelLabel>("settingsVersionLine");
    ASSERT_NE(line, nullptr);
    const QString version = QString::fromStdString(model().env().config().appVersion());
    // Both sides come from the same copy function, so this would hold even if the placeholder were
    // left unfilled. The two checks after it look at the text itself.
    EXPECT_EQ(line->text(), KavrelCopy::shared().text("mac.version_label", {{u"version", version}}));
    EXPECT_TRUE(line->text().contains(version));
    EXPECT_FALSE(line->text().contains(QStringLiteral("{{")));
}

TEST_F(SettingsScreens, SignOutAsksFirstAndOnlyConfirmingSignsOut) {
    ASSERT_TRUE(harness->signInDemo());
    showSettings();
    // Looks the dialog up afresh on each call, because it is opened more than once and an earlier
    // pointer may no longer be valid.
    auto modalShown = [this] { return find<KavrelModalHost>("signOutModal"); };

    // Cancel, then dismiss with Escape: still signed in.
    QTest::mouseClick(find("settingsLogoutButton"), Qt::LeftButton);
    QTRY_VERIFY(modalShown() != nullptr);
    QTest::mouseClick(find("cancelSignOutButton"), Qt::LeftButton);
    // Checked right after the click, with no events run: cancelling has to clear the router at
    // once.
    EXPECT_FALSE(router->active().has_value());
    QTest::mouseClick(find("settingsLogoutButton"), Qt::LeftButton);
    // Being found is not enough here; the dialog also has to be live before it is rendered and
    // gets the Escape key.
    QTRY_VERIFY(modalShown() != nullptr && modalShown()->isLive());
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("sign-out"));
    QTest::keyClick(modalShown(), Qt::Key_Escape);
    EXPECT_FALSE(router->active().has_value());
    // Finishes pending work first, so a sign-out started by mistake would show in the next check.
    ASSERT_TRUE(harness->finishWork());
    EXPECT_TRUE(model().isSignedIn());

    // Confirm: the dialog closes before the sign-out starts.
    QTest::mouseClick(find("settingsLogoutButton"), Qt::LeftButton);
    QTRY_VERIFY(find("confirmSignOutButton") != nullptr);
    bool closedWhenSignedOut = false;
    // Records the router's state at the moment the sign-in state changes; looking afterwards could
    // not tell which came first. The flag starts as false, so the test also fails if the signal
    // never comes.
    QObject::connect(&model(), &AppModel::isSignedInChanged, window.get(),
                     [&] { closedWhenSignedOut = !router->active().has_value(); });
    QTest::mouseClick(find("confirmSignOutButton"), Qt::LeftButton);
    EXPECT_FALSE(router->active().has_value());
    // The dialog is closed straight after the click, but the sign-out itself may take longer and
    // is waited for.
    QTRY_VERIFY(!model().isSignedIn());
    EXPECT_TRUE(closedWhenSignedOut);
}

}  // namespace
}  // namespace kavrel::test
