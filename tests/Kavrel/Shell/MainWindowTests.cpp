/*
 * Drives the main window with real mouse and key events and checks what the view, the model and
 * the drawn widgets make of them: section switching, the footer menu, the what's-new dialog and
 * the notice for an address the desktop could not open. Most tests sign in first, by signIn or by
 * a session handed to the harness, then build the window with showMainWindow and look widgets up
 * by object name. The tests that need their own hooks or link opener put together a bare window
 * instead. Much of the interface settles later than the event that caused it, so state that may
 * lag is polled before it is compared.
 */
#include "tests/Kavrel/Dashboard/DashboardFixture.hpp"

#include "Kavrel/DesignSystem/InitialSquare.hpp"

#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelFittedScrollArea.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/KavrelOverlayClaims.hpp"
#include "Kavrel/DesignSystem/V7NavRow.hpp"
#include "Kavrel/Features/Dashboard/DashboardView.hpp"
#include "Kavrel/Features/Shared/ExternalLink.hpp"
#include "Kavrel/Features/Shell/FooterMenuPanel.hpp"
#include "Kavrel/Features/Shell/MainWindowSidebar.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"
#include "Kavrel/Features/Shell/WorkspaceFooter.hpp"
#include "Kavrel/Features/Settings/ReleaseNoteBody.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Native/DesktopOpener.hpp"
#include "KavrelCore/Mocks/MockTeamService.hpp"
#include "tests/appsupport/FakeDesktopOpener.hpp"
#include "tests/appsupport/KeyboardWalk.hpp"

#include <QClipboard>

#include <algorithm>
#include <map>

using namespace kavrel;
using namespace kavrel::test;

TEST_F(DashboardScreens, SignedInUserSeesSidebarAndDashboardAndSwitchesSections) {
    signIn();
    auto* view = showMainWindow();
    ASSERT_NE(find<DashboardView>(QStringLiteral("section-home")), nullptr);
    ASSERT_NE(find(QStringLiteral("navRow-team")), nullptr);
    QTest::mouseClick(find(QStringLiteral("navRow-settings")), Qt::LeftButton);
    EXPECT_EQ(view->selection(), SidebarSection::settings);
    // The selection changes within the click itself and is compared at once, while the section's
    // widget is polled for, so the test does not depend on when the view puts it in place.
    QTRY_VERIFY(find(QStringLiteral("section-settings")) != nullptr);
    QTest::mouseClick(find(QStringLiteral("navRow-home")), Qt::LeftButton);
    QTRY_VERIFY(find(QStringLiteral("section-home")) != nullptr);
    render(QStringLiteral("main-window"));
}

TEST_F(DashboardScreens, RequestedSectionIsAppliedOnlyWhenVisible) {
    // A plain member of the mock organisation ("u3"), for whom the team section is hidden.
    useHarness({}, sessionFor("u3", harness->clock().now()));
    // The session comes with the harness here instead of through signIn, so the test has to wait
    // by itself until the model has taken it up and is idle.
    ASSERT_TRUE(driveUntil([&] { return model->isSignedIn() && model->phase() == RecordingPhase::idle; }));
    auto* view = showMainWindow();
    struct Case {
        SidebarSection requested;
        SidebarSection expected;
    };
    // The cases below need the team section to be gone already. Its row may still disappear after
    // the window shows, so this polls until the sidebar has no such row.
    QTRY_VERIFY(!view->sidebar()->row(SidebarSection::team));
    // The order of the cases matters. Settings first moves the view away from home, so the refused
    // team request proves a real fall back to home and not a selection that never changed; the
    // second settings case does the same for the request for home.
    for (const auto& c : {Case{SidebarSection::settings, SidebarSection::settings},
                          Case{SidebarSection::team, SidebarSection::home},
                          Case{SidebarSection::settings, SidebarSection::settings},
                          Case{SidebarSection::home, SidebarSection::home}}) {
        model->setRequestedSection(c.requested);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->selection() == c.expected; }, 5000))
            << "requested " << int(c.requested) << ", shown " << int(view->selection());
        // A request is used up even when its section is hidden: after team has led to home,
        // nothing may stay pending.
        EXPECT_FALSE(model->requestedSection().has_value());
    }
}

TEST_F(DashboardScreens, FooterMenuOpensClosesWithEscapeAndBalancesTheOverlayCount) {
    signIn();
    auto* view = showMainWindow();
    // The count is shared beyond this menu, so the checks compare with the value found here and
    // not with zero.
    const int before = KavrelOverlayClaims::actief;
    auto* footer = find<WorkspaceFooter>(QStringLiteral("workspaceFooter"));
    ASSERT_NE(footer, nullptr);
    // Repeating the round shows up a claim that is not given back: after one leak the second
    // opening would read before + 2.
    for (int round = 0; round < 3; ++round) {
        QTest::mouseClick(footer, Qt::LeftButton);
        ASSERT_TRUE(view->isFooterMenuOpen());
        EXPECT_EQ(KavrelOverlayClaims::actief, before + 1);
        ASSERT_NE(view->footerMenu(), nullptr);
        // The key goes to the footer, not to the panel, so the menu has to close while the footer
        // is the one receiving keys.
        QTest::keyClick(footer, Qt::Key_Escape);
        EXPECT_FALSE(view->isFooterMenuOpen());
        EXPECT_EQ(KavrelOverlayClaims::actief, before);
    }
    // A restricted member sees settings, help and sign out only; settings navigates.
    QTest::mouseClick(footer, Qt::LeftButton);
    auto* panel = view->footerMenu();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->rowTitles().size(), model->isRestrictedOrgMember() ? 3 : 5);
    render(QStringLiteral("footer-menu"));
    QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("footerSettingsRow")), Qt::LeftButton);
    QTRY_VERIFY(view->selection() == SidebarSection::settings);
    EXPECT_FALSE(view->isFooterMenuOpen());
    // Leaving the menu through a row must give its claim back just as Escape does.
    EXPECT_EQ(KavrelOverlayClaims::actief, before);
    // Help mails the support desk.
    QTest::mouseClick(footer, Qt::LeftButton);
    QTest::mouseClick(view->footerMenu()->findChild<QWidget*>(QStringLiteral("footerHelpRow")), Qt::LeftButton);
    // One address in total, so the settings row chosen earlier opened none.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().scheme(), QStringLiteral("mailto"));
    EXPECT_FALSE(view->isFooterMenuOpen());
}

TEST_F(DashboardScreens, FooterNamesTheUserWithInitials) {
    signIn();
    showMainWindow();
    auto* footer = find<WorkspaceFooter>(QStringLiteral("workspaceFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_FALSE(footer->initials().isEmpty());
    // Works on a copy and sets it back through the model, so the footer hears of the change the
    // usual way. Only the name is emptied; the email stays as the source for the badge.
    auto profile = *model->profile();
    profile.fullName = std::string();
    model->setProfile(profile);
    // Lets the profile change reach the footer before the badge is read.
    QApplication::processEvents();
    auto* badge = footer->findChild<InitialSquare*>(QStringLiteral("footerInitials"));
    ASSERT_NE(badge, nullptr);
    // Without a name the badge takes the first two characters of the email in capitals: an email
    // that begins with "an" gives "AN".
    EXPECT_EQ(badge->shownText(), QString::fromStdString(profile.email).left(2).toUpper());
}

TEST_F(DashboardScreens, SectionsAndFooterMenuFollowTheUsersPlaceInTheOrganisation) {
    struct Case {
        const char* who;
        std::map<std::string, std::string> environment;
        std::optional<std::string> storedUser;  // none: the demo account, the organisation's owner, signs in
        // Compared as a whole with the model's visible sections, so the order counts as well as
        // the contents.
        std::vector<SidebarSection> sections;
        QString organisation;  // empty: no organisation line
        // The object names of the rows the menu must hold, in the order of allRows.
        QStringList rows;
    };
    const QString company = QString::fromUtf8(MockTeamService::demoCompany.data()) + QStringLiteral(" B.V.");
    const QStringList allRows{QStringLiteral("footerInviteRow"), QStringLiteral("footerTemplatesRow"),
                              QStringLiteral("footerSettingsRow"), QStringLiteral("footerHelpRow"),
                              QStringLiteral("footerSignOutRow")};
    // Drops the first two rows, inviting and templates, which leaves settings, help and signing
    // out for a plain member.
    const QStringList memberRows = allRows.mid(2);
    const std::vector<Case> cases{
        {"demo account", {}, std::nullopt, {SidebarSection::home, SidebarSection::team, SidebarSection::settings}, company,
         allRows},
        {"admin", {}, "u2", {SidebarSection::home, SidebarSection::team, SidebarSection::settings}, company, allRows},
        {"member", {}, "u3", {SidebarSection::home, SidebarSection::settings}, company, memberRows},
        {"without organisation", {{"KAVREL_MOCK_TEAM", "none"}}, std::nullopt,
         {SidebarSection::home, SidebarSection::team, SidebarSection::settings}, QString(), allRows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        // With no stored user the demo account signs in through signIn. With one, the model starts
        // from the stored session, and the test waits for the signed-in, idle state before going
        // on.
        if (!c.storedUser) {
            useHarness(c.environment);
            signIn();
        } else {
            useHarness(c.environment, sessionFor(*c.storedUser, harness->clock().now()));
            ASSERT_TRUE(driveUntil([&] { return model->isSignedIn() && model->phase() == RecordingPhase::idle; }));
        }
        // The sign-in's last steps publish the release notes: once they are in, they go, so the
        // what's-new dialog never takes the Escape meant for the menu.
        QTRY_VERIFY(!model->unseenNotes().empty());
        model->setUnseenNotes({});
        auto* view = showMainWindow();
        auto* footer = find<WorkspaceFooter>(QStringLiteral("workspaceFooter"));
        ASSERT_NE(footer, nullptr);
        // Opened at once: the organisation's name arrives with the team's snapshot, also into the open menu.
        QTest::mouseClick(footer, Qt::LeftButton);
        ASSERT_NE(view->footerMenu(), nullptr);
        QTRY_COMPARE(view->footerMenu()->workspaceName(), c.organisation);
        // A hidden label reads as an empty string, so the case without an organisation passes
        // through the same comparison as the named ones. isVisibleTo asks about the label within
        // the footer, whatever the state of the window around it.
        QTRY_COMPARE(footer->workspaceLabel()->isVisibleTo(footer) ? footer->workspaceLabel()->text() : QString(),
                     c.organisation);
        QTest::keyClick(footer, Qt::Key_Escape);
        // The sections are polled too, because they follow the user's place in the organisation,
        // which may be known only after the window is up.
        QTRY_VERIFY(model->visibleSidebarSections() == c.sections);
        for (const auto section : {SidebarSection::home, SidebarSection::team, SidebarSection::settings}) {
            const bool listed = std::find(c.sections.begin(), c.sections.end(), section) != c.sections.end();
            const auto name = toString(section);
            // Collects all widgets with the row's name, since a row may exist and still be hidden.
            // No widget at all and only hidden ones both count as not shown, and one visible row
            // is enough to count as shown.
            const auto rows = window->findChildren<QWidget*>(QStringLiteral("navRow-") +
                                                             QString::fromUtf8(name.data(), qsizetype(name.size())));
            const bool shown = std::any_of(rows.begin(), rows.end(), [&](QWidget* row) {
                return row->isVisibleTo(window.get());
            });
            EXPECT_EQ(shown, listed) << name;
        }
        // The first opening had to take in the name while the menu was open. This second one
        // checks a panel opened when the name is already known, so the comparison needs no
        // polling.
        QTest::mouseClick(footer, Qt::LeftButton);
        auto* panel = view->footerMenu();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->workspaceName(), c.organisation);
        QStringList rows;
        // Walks allRows in its own order, so the comparison tells which rows exist and says
        // nothing about their order on screen.
        for (const auto& row : allRows) {
            if (panel->findChild<QWidget*>(row)) rows << row;
        }
        EXPECT_EQ(rows, c.rows);
        // Every row shows its title whole, the help row the whole support address.
        for (const auto& name : rows) {
            auto* row = panel->findChild<QWidget*>(name);
            // A row narrower than its size hint would have to cut its text.
            EXPECT_GE(row->width(), row->sizeHint().width()) << name.toStdString();
        }
        if (!c.organisation.isEmpty()) {
            auto* name = panel->findChild<QWidget*>(QStringLiteral("footerMenuWorkspaceName"));
            // Measured in the panel's coordinates: the name starts at least 10 pixels in from the
            // panel's left edge, and the height check below rules out a line that was laid out to
            // nothing.
            EXPECT_GE(name->mapTo(panel, QPoint(0, 0)).x(), 10);
            EXPECT_GT(name->height(), 0);
        }
        model->setUnseenNotes({});
        // Spaces become dashes in the picture's name, so "demo account" is rendered as
        // "footer-menu-demo-account".
        render(QStringLiteral("footer-menu-") + QString::fromUtf8(c.who).replace(QLatin1Char(' '), QLatin1Char('-')));
        QTest::keyClick(footer, Qt::Key_Escape);
        EXPECT_FALSE(view->isFooterMenuOpen());
    }
}

// The window's first control holds the focus unseen from the start (the sidebar footer). A
// dialog opened from the footer's menu and closed with the pointer leaves no ring on it.
TEST_F(DashboardScreens, ADialogClosedWithThePointerLeavesNoFocusRingBehind) {
    ASSERT_TRUE(harness->signInDemoAndSettle());
    model->setUnseenNotes({});
    // The window is built by hand because the view needs a checkForUpdates hook that opens a
    // dialog of the test's own.
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    MainWindowHooks hooks;
    // Null until the updates row is clicked. The hook fills it in and the OK button's handler
    // reads it later through the same reference, so it has to live outside both.
    KavrelModalModifier* dialog = nullptr;
    hooks.checkForUpdates = [&] {
        KavrelModalHost::Options options;
        options.title = QStringLiteral("Kavrey is up-to-date");
        dialog = kavrelModal(window.get(), options, nullptr, [&] {
            auto* ok = new KavrelButton(QStringLiteral("OK"), PrimaryButtonStyle{});
            ok->setObjectName(QStringLiteral("okButton"));
            // The button is the context of its own connection, so the handler is disconnected when
            // the button is destroyed.
            QObject::connect(ok, &QAbstractButton::clicked, ok, [&] { dialog->setPresented(false); });
            return QList<QWidget*>{ok};
        });
        dialog->setPresented(true);
    };
    layout->addWidget(new MainWindowView(*model, hooks));
    window->resize(1100, 760);
    window->show();
    window->activateWindow();
    // Without an active window the application has no focus widget, and the focus check at the end
    // would pass without having looked at anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    settleUntilNothingPending();
    auto* footer = find<WorkspaceFooter>(QStringLiteral("workspaceFooter"));
    ASSERT_NE(footer, nullptr);

    QTest::mouseClick(footer, Qt::LeftButton);
    ASSERT_NE(find(QStringLiteral("footerUpdatesRow")), nullptr);
    QTest::mouseClick(find(QStringLiteral("footerUpdatesRow")), Qt::LeftButton);
    ASSERT_NE(find(QStringLiteral("okButton")), nullptr);
    QTest::mouseClick(find(QStringLiteral("okButton")), Qt::LeftButton);
    settleUntilNothingPending();
    ASSERT_FALSE(dialog->isPresented());
    QWidget* focus = QApplication::focusWidget();
    // No focus at all is fine, and so is a focus that is not drawn. The message is evaluated only
    // when the check fails, which takes a focus widget, so the pointer is not null there.
    EXPECT_TRUE(!focus || !showsFocus(focus)) << focus->objectName().toStdString();
    EXPECT_FALSE(footer->focusRing()->isShown());
    render(QStringLiteral("after-dialog-closed-with-the-pointer"));
}

// A release note longer than the window: the dialog scrolls its note to the end, where the last
// line shown ends in "…", and its button stays in view the whole way.
TEST_F(DashboardScreens, TheWhatsNewDialogScrollsToTheEndOfALongNote) {
    signIn();
    std::string body;
    // Sixty list items give a note that is both longer than the number of lines shown and taller
    // than the window.
    for (int i = 1; i <= 60; ++i) body += "- Regel " + std::to_string(i) + " van de notitie\n";
    // The title is a single run of letters with no space to wrap at, as long as the title's
    // character limit in TextCut.
    model->setUnseenNotes({ReleaseNote{"1.0.0", std::nullopt, std::string(TextCut::releaseNoteTitle.characters, 'W'), body}});
    showMainWindow();
    settleUntilNothingPending();
    auto* note = find<ReleaseNoteBody>(QStringLiteral("releaseNoteBody"));
    auto* header = find(QStringLiteral("releaseNoteHeader"));
    auto* button = find(QStringLiteral("whatsNewButton"));
    ASSERT_NE(note, nullptr);
    ASSERT_NE(header, nullptr);
    ASSERT_NE(button, nullptr);
    KavrelModalHost* host = nullptr;
    // Climbs from the note to the nearest modal host above it. The loop ends at the first match or
    // at the top of the tree, where host stays null and the next assertion stops the test.
    for (QWidget* w = note->parentWidget(); w && !host; w = w->parentWidget()) host = qobject_cast<KavrelModalHost*>(w);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->bodyScroll(), nullptr);
    ASSERT_EQ(note->shownLines().size(), std::size_t(TextCut::releaseNote.lines));
    EXPECT_TRUE(note->shownLines().back().markdown.endsWith(QChar(0x2026)));

    QWidget* viewport = host->bodyScroll()->viewport();
    // Takes the note's lower edge in viewport coordinates. With a note 900 high in a viewport 400
    // high, the edge lies at 900 before scrolling, which is out of view, and at 400 after
    // scrolling by 500, which is in view. The second condition rejects a note scrolled off the
    // top.
    const auto lastLineInView = [&] {
        const QPoint bottom = note->mapTo(viewport, QPoint(0, note->height()));
        return bottom.y() <= viewport->height() && bottom.y() > 0;
    };
    // Maps the widget's whole rectangle into the card, so a button that is only partly cut off
    // fails as well.
    const auto onCard = [&](QWidget* widget) {
        return host->card()->rect().contains(QRect(widget->mapTo(host->card(), QPoint(0, 0)), widget->size()));
    };
    EXPECT_FALSE(lastLineInView()) << "the note should be taller than the window";
    EXPECT_TRUE(onCard(button));
    // The title's one long word stands above the note, not over it.
    EXPECT_LE(header->mapTo(host, QPoint(0, header->height())).y(), note->mapTo(host, QPoint(0, 0)).y());
    render(QStringLiteral("whats-new-long-top"));

    // From the keyboard, as a user without a wheel reaches it: Tab to the note, then End.
    ASSERT_TRUE(tabTo(window.get(), host->bodyScroll()));
    EXPECT_TRUE(showsFocus(host->bodyScroll()));
    press(Qt::Key_End);
    settleUntilNothingPending();
    EXPECT_TRUE(lastLineInView());
    EXPECT_TRUE(onCard(button));
    render(QStringLiteral("whats-new-long-end"));
}

// The what's-new dialog opens with the focus on "Top, verder", its default action: Return presses
// it, and Escape closes the dialog too; either way the note counts as seen.
TEST_F(DashboardScreens, TheWhatsNewDialogOpensOnItsButtonForReturnAndEscape) {
    signIn();
    const ReleaseNote note{"9.0.0", std::nullopt, "Nieuw", "- Een regel\n"};
    model->setUnseenNotes({note});
    showMainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        // In the first round the note set before the window opened is still there. Return then
        // marks it as seen and empties the list, so the Escape round has to put it back.
        if (model->unseenNotes().empty()) model->setUnseenNotes({note});
        QTRY_VERIFY(find(QStringLiteral("whatsNewButton")) != nullptr);
        QWidget* button = find(QStringLiteral("whatsNewButton"));
        QTRY_COMPARE(QApplication::focusWidget(), button);
        if (key == Qt::Key_Return) render(QStringLiteral("whats-new-focus"));
        // As the user types it: to the window, which hands it to its focus.
        QTest::keyClick(window->windowHandle(), key);
        QTRY_VERIFY(model->unseenNotes().empty());
        // Waits until the old dialog's button is gone, so the next round cannot pick it up in
        // place of the new one.
        QTRY_COMPARE(find(QStringLiteral("whatsNewButton")), nullptr);
    }
}

// When the desktop cannot open an address (no browser, no mail program), the window the user is
// in says so, shows the address and copies it whole for the user to open by hand.
TEST_F(DashboardScreens, AnAddressTheDesktopCannotOpenIsOfferedToCopy) {
    // Far longer than the notice shows, so the text on screen is cut while the clipboard must
    // still receive every character.
    const QString longAddress = QStringLiteral("https://kavrey.example/") + QString(10000, QLatin1Char('a'));
    struct Case {
        const char* name;
        int status;  // how the desktop's opener ends
        QUrl address;
        // What the opener returns at the call. It tells that the address went to the desktop, not
        // that it opened: the cases that end with status 3 or 4 return true as well.
        bool handedOver;
        QString shown;  // empty: no notice
    };
    const Case cases[] = {
        {"a link of a tip", 3, QUrl(QStringLiteral("https://kavrey.example/tips?x=1&y=2")), true,
         QStringLiteral("https://kavrey.example/tips?x=1&y=2")},
        {"the support mail", 3, QUrl(QStringLiteral("mailto:support@kavrey.com")), true,
         QStringLiteral("mailto:support@kavrey.com")},
        {"an address longer than the notice shows", 3, QUrl(longAddress), true,
         longAddress.left(TextCut::address.characters) + QChar(0x2026)},
        {"the desktop's own opener failed on it", 4, QUrl(QStringLiteral("https://kavrey.example/hulp")), true,
         QStringLiteral("https://kavrey.example/hulp")},
        {"an address the desktop opened", 0, QUrl(QStringLiteral("https://kavrey.example/nieuw")), true, {}},
        {"an address that is never handed over", 3, QUrl(QStringLiteral("javascript:alert(1)")), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktopOpener desktop(c.status);
        window = std::make_unique<QWidget>();
        window->resize(1100, 760);
        window->show();
        window->activateWindow();
        // The opener is never given a window, so the notice can only be expected here once this
        // one is the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        auto opener = std::make_shared<DesktopOpener>();
        const ExternalLinkOpener open = desktopExternalLinkOpener(opener);
        EXPECT_EQ(open(c.address), c.handedOver);
        if (!c.handedOver) {
            // A refused address must not start the desktop's opener at all, so nothing runs and
            // nothing was recorded.
            EXPECT_EQ(opener->running(), 0);
            EXPECT_TRUE(desktop.addresses().isEmpty());
            continue;
        }
        // The call returns before the desktop has finished. Whether a notice is due is known only
        // when nothing is running any more.
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener->running() == 0; }, 10000));
        settleUntilNothingPending();
        // The list holds the address exactly once, in its encoded form, which is also the form the
        // clipboard is compared with below.
        EXPECT_EQ(desktop.addresses(), QStringList{c.address.toString(QUrl::FullyEncoded)});
        auto* notice = window->findChild<KavrelModalModifier*>(QStringLiteral("unopenedAddressNotice"));
        if (c.shown.isEmpty()) {
            EXPECT_EQ(notice, nullptr);
            continue;
        }
        ASSERT_NE(notice, nullptr);
        ASSERT_TRUE(notice->isPresented());
        auto* shown = notice->host()->findChild<KavrelLabel*>(QStringLiteral("unopenedAddress"));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->text(), c.shown);
        EXPECT_EQ(notice->host()->options().title, KavrelCopy::shared().text("mac.address_not_opened_title"));
        if (c.address.toString() == longAddress) render(QStringLiteral("address-not-opened"));

        auto* copyButton = notice->host()->findChild<KavrelButton*>(QStringLiteral("copyAddressButton"));
        ASSERT_NE(copyButton, nullptr);
        QTest::mouseClick(copyButton, Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.address.toString(QUrl::FullyEncoded)) << "copied whole";
        EXPECT_EQ(copyButton->text(), KavrelCopy::shared().text("mac.address_copied"));
        QTest::mouseClick(notice->host()->findChild<KavrelButton*>(QStringLiteral("closeAddressNoticeButton")), Qt::LeftButton);
        // findChild finds hidden widgets too, so this passes only when the notice has been removed
        // and not merely hidden.
        QTRY_VERIFY(window->findChild<KavrelModalModifier*>(QStringLiteral("unopenedAddressNotice")) == nullptr);
    }
}
