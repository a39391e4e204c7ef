/*
 * Drives the main window and the dialogs over it with real widgets and compares what they show
 * with exact sizes and texts. The fixture builds the window with a factory that counts how often
 * the content is made. The quit and update classes get callbacks that count quits or collect
 * addresses, so a test can see a decision without the process ending or a browser opening. Dialogs
 * are found through the static ShellDialog::current(), which is why the tests follow closely when
 * one is opened, replaced or closed.
 */
#include "Kavrel/App/DemoMarker.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/App/QuitConfirmation.hpp"
#include "Kavrel/App/RootContent.hpp"
#include "Kavrel/App/ShellDialog.hpp"
#include "Kavrel/App/UpdatePrompt.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/Features/Shared/ExternalLink.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "tests/appsupport/FakeDesktopOpener.hpp"
#include "tests/appsupport/PaintLog.hpp"
#include "tests/support/QtWaitAssertions.hpp"

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {

// gtest makes a new fixture object for each test, so the counter starts at 0 every time. The
// content factories capture this object; windows are locals of the test body and are gone before
// it is.
class ShellWindowTest : public ::testing::Test {
protected:
    KavrelCopy copy{std::make_shared<InMemoryKeyValueStore>(), QStringLiteral(":/texts")};
    int built = 0;

    std::unique_ptr<MainWindow> window(bool demo) {
        auto made = std::make_unique<MainWindow>(copy, [this] { ++built; return new RootContent; }, demo);
        made->present();
        QApplication::processEvents();
        return made;
    }

    // Saves the widget in the light and in the dark scheme at double resolution: the image has
    // twice the pixels per side and a device pixel ratio of 2, so a widget of 980 by 660 gives a
    // picture of 1960 by 1320. The pictures are for looking at; no assertion here reads them.
    static void render(QWidget& widget, const QString& name) {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
        QDir().mkpath(folder);
        for (const auto scheme : {KavrelScheme::light, KavrelScheme::dark}) {
            KavrelAppearance::shared().setEffective(scheme);
            // Lets updates queued by the scheme change run before the picture is taken.
            QApplication::processEvents();
            QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            widget.render(&image);
            image.save(folder + QStringLiteral("/shell-") + name +
                       (scheme == KavrelScheme::light ? QStringLiteral("-light.png") : QStringLiteral("-dark.png")));
        }
        // The appearance is a shared object, so it goes back to light; otherwise later steps would
        // run in the dark scheme.
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
    }

    /// A button of the dialog on screen (one that is leaving may linger until deleted).
    static KavrelButton* button(QWidget&, const char* name) {
        KavrelModalHost* dialog = ShellDialog::current();
        // Null stands for no dialog as well as for a dialog without that button, so a null check
        // on the result covers both.
        return dialog ? dialog->findChild<KavrelButton*>(QString::fromLatin1(name)) : nullptr;
    }
};

}  // namespace

TEST_F(ShellWindowTest, TheMainWindowKeepsItsMinimumAndOnlyHidesWhenClosed) {
    auto main = window(false);
    EXPECT_EQ(main->objectName(), "kavrey-main");
    EXPECT_EQ(main->minimumSize(), QSize(980, 660));
    // Below the minimum on both sides, so the window has to come out at 980 by 660 or more.
    main->resize(600, 400);
    QApplication::processEvents();
    EXPECT_GE(main->width(), 980);
    EXPECT_GE(main->height(), 660);
    EXPECT_EQ(main->demoMarker(), nullptr);

    // close() returns false when the close event is ignored, which a window that only hides itself
    // may do, so either answer passes here. The next line holds the actual rule: the window is off
    // the screen.
    EXPECT_TRUE(main->close() == false || !main->isVisible());
    EXPECT_FALSE(main->isVisible());
    main->present();
    EXPECT_TRUE(main->isVisible());
}

TEST_F(ShellWindowTest, TheCanvasReadiedBeforeTheContentIsTheOneTheFirstFramePaints) {
    // As the start makes it while the keyring is read: bare, then its marker and its canvas.
    MainWindow main(copy, {}, true);
    main.addDemoMarker();
    main.readyCanvas();
    EXPECT_FALSE(main.isVisible());
    // The window is still hidden, yet it must already have a backing store, and one that paints
    // into a plain QImage. The dynamic cast gives null for any other paint device, which ends the
    // test before the pixels are touched.
    ASSERT_NE(main.backingStore(), nullptr);
    auto* canvas = dynamic_cast<QImage*>(main.backingStore()->paintDevice());
    ASSERT_NE(canvas, nullptr);
    // constBits only reads; bits() could detach a shared image and so move the very memory the
    // test wants to follow.
    const uchar* memory = canvas->constBits();
    EXPECT_EQ(canvas->size(), main.size() * main.devicePixelRatio());

    // The content comes, the window shows and paints its first frame into the same memory.
    main.setContentFactory([this] { ++built; return new RootContent; });
    test::PaintLog paints;
    main.present();
    // Filled by its own thread, and done once the window shows.
    const QColor canvasColour = KavrelColor::canvas.color();
    EXPECT_EQ(canvas->pixelColor(0, 0), canvasColour);
    EXPECT_EQ(canvas->pixelColor(canvas->width() - 1, canvas->height() - 1), canvasColour);
    // The comparison below means something only after a real paint: the same device at the same
    // address then shows that the first frame went into the prepared memory and not into a new
    // canvas.
    QTRY_VERIFY(paints.paints(&main) > 0);
    EXPECT_EQ(main.backingStore()->paintDevice(), canvas);
    EXPECT_EQ(canvas->constBits(), memory);

    // A shown window is left as it is.
    main.readyCanvas();
    EXPECT_EQ(canvas->constBits(), memory);
}

TEST_F(ShellWindowTest, ALanguageChangeRebuildsTheContentAndTheDemoMarkerSaysDemo) {
    auto main = window(true);
    ASSERT_NE(main->demoMarker(), nullptr);
    EXPECT_TRUE(main->demoMarker()->isVisible());
    EXPECT_EQ(main->demoMarker()->text(), "Demo · gesimuleerde backend");
    // Kept for comparing addresses only; it must not be dereferenced after the language change,
    // when the old content may be deleted.
    const QWidget* before = main->content();
    EXPECT_EQ(built, 1);
    render(*main, QStringLiteral("main-demo"));

    copy.setLanguage(QStringLiteral("en"));
    QApplication::processEvents();
    EXPECT_EQ(built, 2);
    EXPECT_NE(main->content(), before);
    EXPECT_EQ(main->demoMarker()->text(), "Demo · simulated backend");
    // The marker stays in front of the new content, inside the window.
    EXPECT_TRUE(main->rect().contains(main->demoMarker()->geometry()));
}

TEST_F(ShellWindowTest, QuittingWhileRecordingAsksFirst) {
    auto main = window(false);
    // The confirmation reads the stage through a lambda that refers to this variable, so assigning
    // to it later changes the answer of the same confirmation.
    QuitStage stage = QuitStage::recording;
    int quits = 0;
    QuitConfirmation confirmation(*main, copy, [&] { return stage; }, [&] { ++quits; });

    confirmation.request();
    QApplication::processEvents();
    ASSERT_NE(button(*main, "quitConfirmCancel"), nullptr);
    render(*main, QStringLiteral("quit-confirmation"));
    QTest::mouseClick(button(*main, "quitConfirmCancel"), Qt::LeftButton);
    EXPECT_EQ(quits, 0);
    // The event loop is not explicitly run after the click: the dialog has to stop being the
    // current one at once, even if its widget still lingers.
    EXPECT_EQ(ShellDialog::current(), nullptr);

    confirmation.request();
    QApplication::processEvents();
    QTest::mouseClick(button(*main, "quitConfirmQuit"), Qt::LeftButton);
    EXPECT_EQ(quits, 1);

    // Escape closes the question without quitting.
    confirmation.request();
    QApplication::processEvents();
    QTest::keyClick(main.get(), Qt::Key_Escape);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(ShellDialog::current(), nullptr);

    stage = QuitStage::nothing;
    confirmation.request();
    // With nothing to lose the quit happens inside request() itself, without a question: the count
    // goes from 1 to 2.
    EXPECT_EQ(quits, 2);
}

TEST_F(ShellWindowTest, TheQuitQuestionFitsWhereTheRecordingIs) {
    auto main = window(false);
    using P = RecordingPhase;
    // The Dutch openings tell three situations apart: a running recording that quitting would
    // pause, a paused one that is already kept, and a stopped one that still has to be finished.
    const QString live = QStringLiteral("Er loopt nog een opname. Als je Kavrey nu stopt, pauzeren we de opname");
    const QString paused = QStringLiteral("De opname staat op pauze en alles wat is opgenomen is bewaard.");
    const QString finishing = QStringLiteral("De opname is gestopt en alles is bewaard. Als je Kavrey nu stopt, ronden we hem af");
    // A row pairs a phase and the kept flag with the expected question. The body holds only the
    // start of the text, so the rest can be reworded without touching the table. The flag decides
    // for errorRecoverable, which appears twice: kept, it asks with the finishing text; not kept,
    // the app quits at once.
    struct Case {
        RecordingPhase phase;
        bool keptAfterError;
        QString body;  // its start; empty: the app quits without asking
        QString quit;
        QString cancel;
    };
    const Case cases[] = {
        {P::idle, false, {}, {}, {}},
        {P::preflightCheck, false, live, QStringLiteral("Pauzeren en stoppen"), QStringLiteral("Verder opnemen")},
        {P::startingNativeRecorder, false, live, QStringLiteral("Pauzeren en stoppen"), QStringLiteral("Verder opnemen")},
        {P::recording, false, live, QStringLiteral("Pauzeren en stoppen"), QStringLiteral("Verder opnemen")},
        {P::recordingNoAudioWarning, false, live, QStringLiteral("Pauzeren en stoppen"), QStringLiteral("Verder opnemen")},
        {P::stopConfirm, false, live, QStringLiteral("Pauzeren en stoppen"), QStringLiteral("Verder opnemen")},
        {P::pausedUser, false, paused, QStringLiteral("Stoppen"), QStringLiteral("Terug naar de opname")},
        {P::resumeFailed, false, paused, QStringLiteral("Stoppen"), QStringLiteral("Terug naar de opname")},
        {P::stoppingNativeRecorder, false, finishing, QStringLiteral("Stoppen"), QStringLiteral("Verder met afronden")},
        {P::processingMapping, false, finishing, QStringLiteral("Stoppen"), QStringLiteral("Verder met afronden")},
        {P::speakerReview, false, finishing, QStringLiteral("Stoppen"), QStringLiteral("Verder met afronden")},
        {P::shareReview, false, finishing, QStringLiteral("Stoppen"), QStringLiteral("Verder met afronden")},
        {P::waitingForUploads, false, finishing, QStringLiteral("Stoppen"), QStringLiteral("Verder met afronden")},
        {P::finalizing, false, finishing, QStringLiteral("Stoppen"), QStringLiteral("Verder met afronden")},
        // A finalise that failed keeps the recording; a start that failed recorded nothing.
        {P::errorRecoverable, true, finishing, QStringLiteral("Stoppen"), QStringLiteral("Verder met afronden")},
        {P::errorRecoverable, false, {}, {}, {}},
        {P::errorUnrecoverable, false, {}, {}, {}},
        {P::success, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, flag included, since the two errorRecoverable rows
        // would otherwise read the same.
        SCOPED_TRACE(std::string(toString(c.phase)) + (c.keptAfterError ? " (kept)" : ""));
        int quits = 0;
        // Each row has its own counter and confirmation, so a quit in one phase cannot be counted
        // in the next.
        QuitConfirmation confirmation(*main, copy, [&] { return quitStageFor(c.phase, c.keptAfterError); },
                                      [&] { ++quits; });
        confirmation.request();
        QApplication::processEvents();
        if (c.body.isEmpty()) {
            EXPECT_EQ(quits, 1);
            EXPECT_EQ(ShellDialog::current(), nullptr);
            continue;
        }
        ASSERT_NE(ShellDialog::current(), nullptr);
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(ShellDialog::current()->options().title, "Kavrey stoppen?");
        const QString description = ShellDialog::current()->options().description.value_or(QString());
        EXPECT_TRUE(description.startsWith(c.body)) << description.toStdString();
        ASSERT_NE(button(*main, "quitConfirmQuit"), nullptr);
        EXPECT_EQ(button(*main, "quitConfirmQuit")->text(), c.quit);
        EXPECT_EQ(button(*main, "quitConfirmCancel")->text(), c.cancel);
        if (c.phase == P::speakerReview) render(*main, QStringLiteral("quit-confirmation-finishing"));
        if (c.phase == P::pausedUser) render(*main, QStringLiteral("quit-confirmation-paused"));
        // Cancelling has to clear the current dialog before the next row, which looks its own
        // question up through the same accessor and, for a phase that quits at once, expects none.
        QTest::mouseClick(button(*main, "quitConfirmCancel"), Qt::LeftButton);
        EXPECT_EQ(ShellDialog::current(), nullptr);
        EXPECT_EQ(quits, 0);
    }

    // The English question says the same.
    copy.setLanguage(QStringLiteral("en"));
    QApplication::processEvents();
    QuitConfirmation confirmation(*main, copy, [] { return QuitStage::finishing; }, [] {});
    confirmation.request();
    QApplication::processEvents();
    ASSERT_NE(ShellDialog::current(), nullptr);
    // The whole text is compared here, while the table above checks only how each text begins.
    EXPECT_EQ(ShellDialog::current()->options().description.value_or(QString()),
              "The recording has stopped and everything is kept. If you quit Kavrey now, we finish it the next time "
              "you open Kavrey.");
    render(*main, QStringLiteral("quit-confirmation-finishing-en"));
    QTest::mouseClick(button(*main, "quitConfirmCancel"), Qt::LeftButton);
    copy.setLanguage(QStringLiteral("nl"));
}

TEST_F(ShellWindowTest, UpdateOutcomesAreToldAsTheCheckAsked) {
    auto main = window(false);
    std::vector<QUrl> opened;
    UpdatePrompt prompt(*main, copy, [&](const QUrl& url) { opened.push_back(url); });
    using Kind = SoftwareUpdater::Outcome::Kind;

    // The background check keeps quiet unless there is something new.
    prompt.show({Kind::upToDate, false, QStringLiteral("1.0.0"), {}}, QStringLiteral("1.0.0"));
    // The second field tells whether the user asked for the check. With false these outcomes stay
    // silent; upToDate and noUpdateChannel come back further down with true and then do get a
    // dialog.
    prompt.show({Kind::failed, false, {}, {}}, QStringLiteral("1.0.0"));
    prompt.show({Kind::noUpdateChannel, false, {}, {}}, QStringLiteral("1.0.0"));
    QApplication::processEvents();
    EXPECT_EQ(ShellDialog::current(), nullptr);

    prompt.show({Kind::updateAvailable, false, QStringLiteral("1.4.0"), QStringLiteral("https://kavrey.nl/download")},
                QStringLiteral("1.2.0"));
    QApplication::processEvents();
    ASSERT_NE(ShellDialog::current(), nullptr);
    EXPECT_EQ(ShellDialog::current()->options().description,
              "Kavrey 1.4.0 staat klaar. Je gebruikt nu versie 1.2.0.");
    render(*main, QStringLiteral("update-available"));
    QTest::mouseClick(button(*main, "updateDownload"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://kavrey.nl/download")));

    // The feed's version is as long as the feed makes it: the dialog says what fits of it.
    prompt.show({Kind::updateAvailable, false, QString(4 << 20, QLatin1Char('9')), QStringLiteral("https://kavrey.nl/download")},
                QStringLiteral("1.2.0"));
    QApplication::processEvents();
    ASSERT_NE(ShellDialog::current(), nullptr);
    // The version passed in is 4 << 20, or 4,194,304, nines long. The dialog keeps the first
    // TextCut::version.characters of them and adds a single ellipsis character, U+2026.
    EXPECT_EQ(ShellDialog::current()->options().description,
              "Kavrey " + QString(TextCut::version.characters, QLatin1Char('9')) + QChar(0x2026) +
                  " staat klaar. Je gebruikt nu versie 1.2.0.");
    render(*main, QStringLiteral("update-available-long-version"));

    // Without an https page there is nothing to open, only a later.
    prompt.show({Kind::updateAvailable, false, QStringLiteral("1.4.0"), QStringLiteral("http://kavrey.nl/x")},
                QStringLiteral("1.2.0"));
    QApplication::processEvents();
    // The dialog with the long version was not dismissed and had an https page, so this also
    // requires that it is no longer the current one.
    EXPECT_EQ(button(*main, "updateDownload"), nullptr);

    prompt.show({Kind::upToDate, true, QStringLiteral("1.2.0"), {}}, QStringLiteral("1.2.0"));
    QApplication::processEvents();
    ASSERT_NE(ShellDialog::current(), nullptr);
    EXPECT_EQ(ShellDialog::current()->options().title, "Kavrey is up-to-date");
    QTest::mouseClick(button(*main, "updateOk"), Qt::LeftButton);

    // A build without an update feed says so, rather than to try again later.
    prompt.show({Kind::noUpdateChannel, true, {}, {}}, QStringLiteral("1.2.0"));
    QApplication::processEvents();
    ASSERT_NE(ShellDialog::current(), nullptr);
    EXPECT_EQ(ShellDialog::current()->options().title, "Geen updatekanaal");
    EXPECT_EQ(ShellDialog::current()->options().description,
              "Deze versie van Kavrey krijgt geen updates via de app. Een nieuwe versie installeer je zoals je deze "
              "hebt geïnstalleerd.");
    render(*main, QStringLiteral("update-no-channel"));
    QTest::mouseClick(button(*main, "updateOk"), Qt::LeftButton);
}

// The download page goes to the desktop's opener; when no browser opens it, the window says so
// and offers the page's address to copy.
TEST_F(ShellWindowTest, ADownloadPageNoBrowserOpensIsOfferedToCopy) {
    // Has to exist before the download button is clicked, because it receives the address that
    // would otherwise go to the real desktop.
    test::FakeDesktopOpener desktop(3);
    auto main = window(false);
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    // Unlike the test above, the prompt gets the desktop's own opener here and not a collecting
    // vector, so the click travels the whole path, including what happens when opening fails.
    UpdatePrompt prompt(*main, copy, [open = desktopExternalLinkOpener()](const QUrl& page) { open(page); });
    prompt.show({SoftwareUpdater::Outcome::Kind::updateAvailable, true, QStringLiteral("1.4.0"),
                 QStringLiteral("https://kavrey.nl/download")},
                QStringLiteral("1.2.0"));
    QApplication::processEvents();
    QTest::mouseClick(button(*main, "updateDownload"), Qt::LeftButton);
    KavrelModalModifier* notice = nullptr;
    // The notice follows the failed opening and not the click itself, so it is waited for. The
    // assignment sits inside the condition: each poll searches again, and the last find stays in
    // notice for the lines below.
    QTRY_VERIFY_WITH_TIMEOUT(
        (notice = main->findChild<KavrelModalModifier*>(QStringLiteral("unopenedAddressNotice"))) != nullptr, 10000);
    EXPECT_EQ(desktop.addresses(), QStringList{QStringLiteral("https://kavrey.nl/download")});
    auto* shown = notice->host()->findChild<KavrelLabel*>(QStringLiteral("unopenedAddress"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("https://kavrey.nl/download"));
    render(*main, QStringLiteral("download-page-not-opened"));
    QTest::mouseClick(notice->host()->findChild<QWidget*>(QStringLiteral("closeAddressNoticeButton")), Qt::LeftButton);
    // The notice may outlive the click for a moment, so its absence is polled for by name; the
    // notice pointer itself may be dangling by now.
    QTRY_VERIFY(main->findChild<KavrelModalModifier*>(QStringLiteral("unopenedAddressNotice")) == nullptr);
}
