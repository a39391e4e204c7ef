/*
 * Drives the updates settings page, the release note widgets and the what's-new dialog with fixed
 * input and compares what they show. The page tests put an update status or a list of notes into
 * the model or the page, then read the child widgets back by object name, because the page builds
 * its banner and notes block only when there is something to show. Answers to update checks and
 * the page's own notes fetch arrive through the event loop, so those tests poll with QTRY macros
 * before going on. The note tests need no page: they check the split into lines, the cut of
 * overlong text, and which links survive rendering and can be followed by mouse and keyboard.
 */
#include "tests/Kavrel/Settings/SettingsFixture.hpp"

#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/Features/Shared/InlineMarkdown.hpp"
#include "Kavrel/Features/Shell/MainWindowSections.hpp"
#include "Kavrel/Features/Dashboard/TipBodyLabel.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"
#include "Kavrel/Features/Settings/ReleaseNoteBody.hpp"
#include "Kavrel/Features/Settings/ReleaseNoteHeader.hpp"
#include "Kavrel/Features/Settings/UpdatesSettingsView.hpp"
#include "Kavrel/Features/Settings/WhatsNewSheet.hpp"
#include "tests/appsupport/KeyboardWalk.hpp"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

namespace kavrel::test {
namespace {

// Minimum and latest are separate arguments because the two banners quote different ones: an
// available update names the latest version, a required update names the minimum.
UpdatePolicy policy(const std::string& minimum, const std::string& latest) {
    UpdatePolicy p;
    p.minimumSupportedVersion = minimum;
    p.latestVersion = latest;
    p.downloadURL = "https://kavrey.example/download";
    return p;
}

ReleaseNote note(const std::string& version, const std::string& title, const std::string& body) {
    return ReleaseNote{version, std::nullopt, title, body};
}

// One page instance goes through all the statuses in turn, so the status line and banner must
// follow changes in the model and not just the state at construction. The last case must be one
// with a banner, because the click after the loop uses whatever banner is left standing.
TEST_F(SettingsScreens, TheUpdatesPageFollowsTheUpdateStatus) {
    auto* page = show(new UpdatesSettingsView(model(), hooks()));
    const auto& copy = KavrelCopy::shared();
    // About four million digits (4 × 1,048,576), far beyond the display limit. The expected text
    // is the first TextCut::version.characters digits followed by a single ellipsis character.
    const std::string longVersion(4u << 20, '9');
    const QString longVersionShown = QString(TextCut::version.characters, QLatin1Char('9')) + QChar(0x2026);
    auto* line = page->findChild<KavrelLabel*>(QStringLiteral("updateStatusLine"));
    struct Case {
        const char* name;
        UpdateStatus status;
        QString line;
        // Empty means that the page must have no banner at all, not an empty one.
        std::optional<StatusBanner::Kind> banner;
        QString bannerText;  // a text the banner must show
    };
    const std::vector<Case> cases{
        {"current", UpdateStatus::upToDate(), copy.text("mac.updates_current"), std::nullopt, {}},
        {"unknown", UpdateStatus::unknown(), copy.text("mac.updates_unknown"), std::nullopt, {}},
        {"available", UpdateStatus::updateAvailable(policy("1.0.0", "2.4.0")),
         copy.text("mac.updates_available", {{u"version", QStringLiteral("2.4.0")}}), StatusBanner::Kind::info,
         copy.text("mac.updates_available_title", {{u"version", QStringLiteral("2.4.0")}})},
        {"required", UpdateStatus::updateRequired(policy("2.0.0", "2.4.0")), copy.text("mac.updates_unsupported"),
         StatusBanner::Kind::error, copy.text("mac.updates_min_version", {{u"version", QStringLiteral("2.0.0")}})},
        // The feed's versions are as long as the feed makes them: the page shows what fits.
        {"available-long", UpdateStatus::updateAvailable(policy("1.0.0", longVersion)),
         copy.text("mac.updates_available", {{u"version", longVersionShown}}), StatusBanner::Kind::info,
         copy.text("mac.updates_available_title", {{u"version", longVersionShown}})},
        {"required-long", UpdateStatus::updateRequired(policy(longVersion, longVersion)),
         copy.text("mac.updates_unsupported"), StatusBanner::Kind::error,
         copy.text("mac.updates_min_version", {{u"version", longVersionShown}})},
    };
    for (const Case& c : cases) {
        model().setUpdateStatus(c.status);
        EXPECT_EQ(line->text(), c.line) << c.name;
        EXPECT_EQ(UpdatesSettingsView::statusLabel(c.status), c.line) << c.name;
        // Fatal on purpose: a missing banner would otherwise be dereferenced a few lines down.
        // Comparing the two booleans also catches a banner that shows when none is expected.
        ASSERT_EQ(page->banner() != nullptr, c.banner.has_value()) << c.name;
        if (!c.banner) continue;
        EXPECT_EQ(page->banner()->variant(), StatusBanner::variantOf(*c.banner)) << c.name;
        bool shows = false;
        // The banner may hold several labels, and the expected text can be its title or its
        // message, so one exact match among them is enough.
        for (auto* label : page->banner()->findChildren<KavrelLabel*>()) shows = shows || label->text() == c.bannerText;
        EXPECT_TRUE(shows) << c.name;
        // Leftover "{{" would mean that a placeholder such as the version was never filled in.
        EXPECT_TRUE(line->text().indexOf(QStringLiteral("{{")) < 0) << c.name;
        renderScreens(*window, QStringLiteral("settings"), QStringLiteral("updates-") + QString::fromLatin1(c.name));
    }
    // The banner's action is the updater's own check, which offers the download page.
    ASSERT_NE(page->banner()->actionButton(), nullptr);
    // The count of exactly one below also shows that neither opening the page nor the status
    // changes above started a check on their own.
    QTest::mouseClick(page->banner()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(updateChecks, 1);
    EXPECT_TRUE(opened.empty()) << "nothing is downloaded or opened by the page itself";
}

TEST_F(SettingsScreens, TheCheckButtonAsksTheUpdaterAndStoresTheAnswer) {
    // Starting from unknown makes the later upToDate meaningful: it can only be there because a
    // status was stored after this point.
    model().setUpdateStatus(UpdateStatus::unknown());
    auto* page = show(new UpdatesSettingsView(model(), hooks()));
    QTest::mouseClick(page->checkButton(), Qt::LeftButton);
    EXPECT_EQ(updateChecks, 1);
    // The mock policy names the running version as the latest.
    QTRY_COMPARE(model().updateStatus(), UpdateStatus::upToDate());
    // The notes arrive once the page has appeared.
    QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("whatsNewBlock")) != nullptr);
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("updates-notes"));
}

TEST_F(SettingsScreens, ACheckStartedOnThePageIsStoredAfterThePageHasGone) {
    model().setUpdateStatus(UpdateStatus::unknown());
    auto* page = show(new UpdatesSettingsView(model(), hooks()));
    QTest::mouseClick(page->checkButton(), Qt::LeftButton);
    // Deleted directly, before the event loop can deliver the answer. The pending check must
    // therefore reach the model without going through the page, or it would touch a destroyed
    // widget or lose the result.
    delete page;  // the user moved to another page at once
    QTRY_COMPARE(model().updateStatus(), UpdateStatus::upToDate());
}

TEST_F(SettingsScreens, TheNewestNoteOfTheRunningVersionWinsByVersionNumberNotByText) {
    // As text "1.9.2" sorts above "1.10.0", since '9' is greater than '1'; by number 10 beats 9.
    // The two notes with the same version fix the tie rule: the one that comes first in the list
    // wins.
    const std::vector<ReleaseNote> notes{note("1.9.2", "Oud", ""), note("1.10.0", "Eerste", ""),
                                         note("1.10.0", "Tweede", "")};
    ASSERT_TRUE(WhatsNewSheet::latest(notes).has_value());
    EXPECT_EQ(WhatsNewSheet::latest(notes)->title, "Eerste");
    EXPECT_FALSE(WhatsNewSheet::latest({}).has_value());

    // The page tells what the running version brought: a note of a newer one is for later.
    struct Case {
        const char* running;
        std::optional<std::string> title;
    };
    const std::vector<ReleaseNote> withLater{notes[0], notes[1], notes[2], note("1.11.0", "Later", "")};
    // The choice is the highest version not above the running one. Running 1.10.3 has no note of
    // its own and falls back to 1.10.0, 1.9.5 falls back to 1.9.2, and 1.0.0 is older than all of
    // them and gets nothing. The 1.11.0 note is never chosen here.
    for (const Case& c : {Case{"1.10.0", "Eerste"}, Case{"1.10.3", "Eerste"}, Case{"1.9.5", "Oud"}, Case{"1.0.0", std::nullopt}}) {
        const auto chosen = UpdatesSettingsView::noteForVersion(withLater, c.running);
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen->title) : std::nullopt, c.title) << c.running;
    }

    const std::string running = model().env().config().appVersion();
    auto* page = show(new UpdatesSettingsView(model(), hooks()));
    QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("whatsNewBlock")) != nullptr);  // its own fetch first
    // Comes after the wait for the page's own notes, since an answer arriving later could replace
    // the list given here. The first note takes its version from the configuration, so the test
    // does not depend on the current version number, as long as that stays below 99.0.0.
    page->showNotes({note(running, "Deze versie", ""), note("99.0.0", "Nog niet", "")});
    auto* title = page->findChild<QWidget*>(QStringLiteral("whatsNewBlock"))
                      ->findChild<KavrelLabel*>(QStringLiteral("releaseNoteTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Deze versie"));
    page->showNotes({});
    // Lets pending work finish before the lookup, so a block that is still on its way out is not
    // found by name.
    settleUntilNothingPending();
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("whatsNewBlock")), nullptr);
}

// A line is a pair of a bullet flag and its text with the Markdown still in it. Only a dash
// followed by a space makes a bullet, and indentation before it is dropped, so nested items become
// flat. Blank lines vanish, a carriage return before the newline is removed, and other block
// markers stay as plain characters.
TEST(ReleaseNoteBodyTest, LinesBulletsAndLiteralBlockMarkers) {
    using Line = ReleaseNoteBody::Line;
    struct Case {
        const char* name;
        QString body;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases{
        {"mixed", QStringLiteral("Nieuw:\n\n- Snellere upload\n  - **Betere** sprekers\n-Geen bullet"),
         {{false, QStringLiteral("Nieuw:")},
          {true, QStringLiteral("Snellere upload")},
          {true, QStringLiteral("**Betere** sprekers")},
          {false, QStringLiteral("-Geen bullet")}}},
        {"heading", QStringLiteral("# Kop"), {{false, QStringLiteral("# Kop")}}},
        {"other markers", QStringLiteral("* ster\n1. een\n> quote"),
         {{false, QStringLiteral("* ster")}, {false, QStringLiteral("1. een")}, {false, QStringLiteral("> quote")}}},
        {"windows line ends", QStringLiteral("- a\r\n- b\r\n"), {{true, QStringLiteral("a")}, {true, QStringLiteral("b")}}},
        {"empty", QString(), {}},
        {"blank", QStringLiteral(" \n\t\n  "), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReleaseNoteBody::lines(c.body), c.lines) << c.name;

    // One text, one paragraph a line: the Markdown styles the words and leaves no marker.
    ReleaseNoteBody body(cases[0].body.toStdString(), {});
    ASSERT_EQ(body.document().blockCount(), 4);
    // Block numbers start at zero, so this is the "**Betere** sprekers" bullet. Its text has
    // neither the asterisks nor the dash in it.
    const QTextBlock third = body.document().findBlockByNumber(2);
    EXPECT_EQ(third.text(), QStringLiteral("Betere sprekers"));
    // A fragment is a run of characters with one format, so the first one ends exactly where the
    // bold does.
    EXPECT_EQ(third.begin().fragment().text(), QStringLiteral("Betere"));
    EXPECT_EQ(third.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(body.document().findBlockByNumber(3).text(), QStringLiteral("-Geen bullet"));
    ReleaseNoteBody heading(std::string("# Kop"), {});
    EXPECT_EQ(heading.document().firstBlock().text(), QStringLiteral("# Kop"));
}

// A note as long as an answer may be shows a short list that ends in "…", in one text.
TEST(ReleaseNoteBodyTest, ALongNoteIsCutToWhatFitsThePage) {
    std::string lines;
    // Each line is tiny, so here it is the limit on lines that bites and not the one on
    // characters. The ellipsis joins the last line kept, which stays a bullet, instead of taking a
    // line of its own.
    for (int i = 0; i < 40000; ++i) lines += "- a\n";
    ReleaseNoteBody list(lines, {});
    ASSERT_EQ(int(list.shownLines().size()), TextCut::releaseNote.lines);
    EXPECT_EQ(list.document().blockCount(), TextCut::releaseNote.lines);
    EXPECT_EQ(list.shownLines().back(), (ReleaseNoteBody::Line{true, QStringLiteral("a…")}));

    std::string words;
    while (words.size() < (4u << 20)) words += "woord ";
    // The text has no newline, so it is one line of over four million characters and only the
    // character limit can shorten it.
    ReleaseNoteBody line(words, {});
    ASSERT_EQ(line.shownLines().size(), 1u);
    // The extra one is the ellipsis, which is added after the cut. The next check shows that it
    // follows a whole word directly, with no space left before it.
    EXPECT_LE(line.shownLines()[0].markdown.size(), TextCut::releaseNote.characters + 1);
    EXPECT_TRUE(line.shownLines()[0].markdown.endsWith(QStringLiteral("woord…")));
    // The height depends on the width, so the widget is laid out at a fixed width of 400 to show
    // that the shortened note yields a usable size.
    line.resize(400, line.heightForWidth(400));
    EXPECT_GT(line.height(), 0);

    // The header keeps its title and version short as well.
    ReleaseNoteHeader header(ReleaseNote{std::string(1 << 20, '9'), std::nullopt, words, "x"});
    auto* title = header.findChild<KavrelLabel*>(QStringLiteral("releaseNoteTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_LE(title->text().size(), TextCut::releaseNoteTitle.characters + 1);
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
}

// A title of one long word breaks anywhere, and the whole of it and of the note stand one below
// the other on the page's card.
TEST_F(SettingsScreens, ATitleOfOneLongWordStandsWholeAboveTheNote) {
    auto* page = show(new UpdatesSettingsView(model(), hooks()));
    QTRY_VERIFY(page->findChild<QWidget*>(QStringLiteral("whatsNewBlock")) != nullptr);
    page->showNotes({note(model().env().config().appVersion(), std::string(TextCut::releaseNoteTitle.characters, 'W'),
                          "- een\n- twee\n- drie")});
    settleUntilNothingPending();
    auto* block = page->findChild<QWidget*>(QStringLiteral("whatsNewBlock"));
    ASSERT_NE(block, nullptr);
    auto* title = block->findChild<KavrelLabel*>(QStringLiteral("releaseNoteTitle"));
    auto* body = block->findChild<ReleaseNoteBody*>(QStringLiteral("releaseNoteBody"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(body, nullptr);
    // The title is exactly as long as the limit, so it must come through uncut and without an
    // ellipsis; one character more would be shortened.
    ASSERT_EQ(title->text().size(), TextCut::releaseNoteTitle.characters);
    // Title and body may have different parents, so their positions are only comparable once both
    // are mapped to the window.
    const auto on = [&](QWidget* widget) { return QRect(widget->mapTo(window.get(), QPoint()), widget->size()); };
    // Guards the premise of the test: if the word fitted in one or two lines, the height checks
    // below would prove little.
    EXPECT_GT(title->heightForWidth(title->width()), 2 * KavrelTextPainter::lineHeight(title->format()))
        << "the word should need more than two lines here";
    EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "the title is cut off";
    EXPECT_GE(body->height(), body->heightForWidth(body->width())) << "the note is cut off";
    EXPECT_LE(on(title).bottom(), on(body).top());
    renderScreens(*window, QStringLiteral("settings"), QStringLiteral("updates-long-title"));
}

// Release notes come from the backend: nothing in them may act as markup or lead anywhere unsafe.
TEST(ReleaseNoteBodyTest, UnsafeMarkupStaysTextAndOnlySafeLinksAreFollowed) {
    // Each case lists pieces that the generated HTML must not contain and pieces that it must. A
    // refused link loses its href but keeps its label as text, as in the "klik" and "open" cases.
    struct Case {
        const char* name;
        QString line;
        std::vector<QString> absent;
        std::vector<QString> present;
    };
    const std::vector<Case> cases{
        {"html", QStringLiteral("<b>x</b><script>alert(1)</script><img src=x onerror=y>"),
         {QStringLiteral("<script"), QStringLiteral("<img"), QStringLiteral("<b>x")},
         {QStringLiteral("&lt;script&gt;")}},
        {"image", QStringLiteral("![logo](https://kavrey.example/logo.png)"), {QStringLiteral("<img")}, {}},
        {"javascript link", QStringLiteral("[klik](javascript:alert(1))"), {QStringLiteral("href")},
         {QStringLiteral("klik")}},
        {"file link", QStringLiteral("[open](file:///etc/passwd)"), {QStringLiteral("href")}, {QStringLiteral("open")}},
        {"data link", QStringLiteral("[d](data:text/html,hi)"), {QStringLiteral("href")}, {}},
        {"quote in address", QStringLiteral("[x](https://a.example/\"onmouseover=\"y)"),
         {QStringLiteral("\"onmouseover")}, {}},
        {"https link", QStringLiteral("[site](https://kavrey.example/nieuw)"), {},
         {QStringLiteral("href=\"https://kavrey.example/nieuw\"")}},
        {"mail link", QStringLiteral("[mail](mailto:support@kavrey.com)"), {},
         {QStringLiteral("href=\"mailto:support@kavrey.com\"")}},
        {"strikethrough", QStringLiteral("~~oud~~ nieuw `code`"), {QStringLiteral("~~")},
         {QStringLiteral("<s>oud</s>"), QStringLiteral("<code>code</code>")}},
    };
    for (const Case& c : cases) {
        const QString html = InlineMarkdown::toHtml(c.line);
        for (const auto& text : c.absent) EXPECT_FALSE(html.contains(text)) << c.name << ": " << html.toStdString();
        for (const auto& text : c.present) EXPECT_TRUE(html.contains(text)) << c.name << ": " << html.toStdString();
    }

    // Only the safe links are links at all; a click and the keyboard follow them.
    std::vector<QUrl> opened;
    // The list of opened addresses is declared before the window, so it is destroyed after it and
    // outlives the callback that refers to it. The layout hands the body and the button to the
    // window, which deletes them.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* body = new ReleaseNoteBody(
        "- Lees [meer](https://kavrey.example/nieuw) of [mail](mailto:support@kavrey.com)\n- [niet](javascript:alert(1))",
        [&](const QUrl& url) {
            // Records the address and reports it as handled, so the test never starts a browser or
            // mail program.
            opened.push_back(url);
            return true;
        });
    column->addWidget(body);
    auto* after = new KavrelButton(QStringLiteral("Verder"), SecondaryButtonStyle{});
    column->addWidget(after);
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    // Keyboard focus exists only in an active window; without it the focus checks further down
    // would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QTextBlock first = body->document().firstBlock();
    const QTextLine line = first.layout()->lineAt(0);
    const int at = int(first.text().indexOf(QStringLiteral("meer")));
    // The text reads "Lees meer of mail", so "meer" starts at index 5 and the click aims at
    // position 7, the middle of the word. The block's position is added because line coordinates
    // are relative to the block's own layout.
    const QPoint onLink = (first.layout()->position() + QPointF(line.cursorToX(at + 2), line.y() + line.height() / 2)).toPoint();
    QTest::mouseClick(body, Qt::LeftButton, {}, onLink);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://kavrey.example/nieuw")));
    // A press on the link and a release off it follow nothing.
    QTest::mousePress(body, Qt::LeftButton, {}, onLink);
    // Two pixels inside the far corner: still within the widget, so it receives the release, but
    // away from the link.
    QTest::mouseRelease(body, Qt::LeftButton, {}, QPoint(body->width() - 2, body->height() - 2));
    EXPECT_EQ(opened.size(), 1u);

    // Tab comes round to the note's first link.
    after->setFocus(Qt::OtherFocusReason);
    // The button is the last stop in the window, so Tab wraps round to the note and enters it at
    // the first link. Further Tabs move between links inside the note before focus leaves it.
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), body);
    EXPECT_EQ(body->focusedLink(), QStringLiteral("https://kavrey.example/nieuw"));
    EXPECT_TRUE(showsFocus(body));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), body);
    EXPECT_EQ(body->focusedLink(), QStringLiteral("mailto:support@kavrey.com"));
    press(Qt::Key_Return);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("mailto:support@kavrey.com")));
    // The unsafe one is no stop: the next Tab leaves the note.
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    // Going backwards enters the note at its last stop. That is the mail link, since the
    // javascript one after it is skipped in this direction too.
    press(Qt::Key_Backtab);
    EXPECT_EQ(body->focusedLink(), QStringLiteral("mailto:support@kavrey.com"));
}

TEST_F(SettingsScreens, TheWhatsNewDialogShowsTheNewestUnseenNote) {
    // Without notes there is no dialog to show, and the caller gets null. The unique_ptr takes
    // ownership, so a widget returned by mistake is still freed when the check fails.
    std::unique_ptr<QWidget> none(MainWindowSections::makeWhatsNew({}, hooks().openLink));
    EXPECT_EQ(none, nullptr);
    // The newer note comes second, so a dialog that simply took the first entry would show the
    // wrong title.
    auto* sheet = show(MainWindowSections::makeWhatsNew(
        {note("1.2.0", "Eerder", "- oud"),
         note("1.3.0", "Een hele lange titel van een release die over meerdere regels moet lopen",
              "Wat is er nieuw:\n- **Sneller** uploaden van lange vergaderingen met veel deelnemers\n- "
              "[Lees meer](https://kavrey.example/release)")},
        hooks().openLink));
    auto* title = sheet->findChild<KavrelLabel*>(QStringLiteral("releaseNoteTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().startsWith(QStringLiteral("Een hele lange titel")));
    // The narrow fixed width makes the long title and the bullets wrap in the rendered image.
    sheet->setFixedWidth(336);
    renderScreens(*sheet, QStringLiteral("settings"), QStringLiteral("whats-new"));
}

}  // namespace
}  // namespace kavrel::test
