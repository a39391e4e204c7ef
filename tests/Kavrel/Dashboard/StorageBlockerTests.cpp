/*
 * Checks that a recording is refused when the folder for its chunks is unusable, and that retrying
 * works once the folder is mended. Both tests clear kavrel_chunks in the data folder and put
 * something broken under that name before starting. The first goes through a table of breakages,
 * reading the refusal from the model and the banner. The second removes the link and retries from
 * the banner until the model reports recording.
 */
#include "DashboardFixture.hpp"

#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/RecordControl.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/Features/Dashboard/DashboardView.hpp"
#include "Kavrel/Features/Dashboard/StartBlockerView.hpp"
#include "KavrelCore/Recording/ChunkStore.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "tests/appsupport/KeyboardWalk.hpp"
#include "tests/support/HangGuard.hpp"

#include <filesystem>
#include <fstream>

using namespace kavrel;
using namespace kavrel::test;

namespace {

/// The texts a banner shows, in order.
QStringList textsOf(QWidget* banner) {
    QStringList texts;
    for (auto* label : banner->findChildren<KavrelLabel*>()) {
        if (!label->text().isEmpty()) texts.append(label->text());
    }
    return texts;
}

/// How a user's hand breaks the folder the chunks are kept in.
struct BrokenFolder {
    const char* name;
    // Expects the name to be free and the parent folder to exist; creating a link over an existing
    // entry throws.
    std::function<void(const std::filesystem::path& chunks)> make;
};

const BrokenFolder brokenFolders[] = {
    {"a link to a folder moved elsewhere",
     [](const std::filesystem::path& chunks) {
         // The target really exists, so the path resolves to a folder. A refusal here is therefore
         // about the link itself, not about a missing destination.
         std::filesystem::create_directories(chunks.parent_path() / "elsewhere");
         std::filesystem::create_directory_symlink(chunks.parent_path() / "elsewhere", chunks);
     }},
    {"a link to a folder that is gone",
     [](const std::filesystem::path& chunks) {
         // Nothing creates "gone", so the link dangles: is_symlink() is true for it while
         // exists(), which follows links, is false.
         std::filesystem::create_directory_symlink(chunks.parent_path() / "gone", chunks);
     }},
    {"a file in the folder's place",
     [](const std::filesystem::path& chunks) { std::ofstream(chunks) << "not a folder"; }},
};

}  // namespace

TEST_F(DashboardScreens, AStartWhoseChunksCannotBeStoredIsRefusedOnTheDashboardBeforeAnythingIsCaptured) {
    for (const auto& broken : brokenFolders) {
        SCOPED_TRACE(broken.name);
        useHarness();
        auto* dashboard = showSignedInDashboard();
        ASSERT_NE(dashboard, nullptr);
        // Key presses depend on keyboard focus, so the window has to be active before tabbing to
        // the start control.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        const auto chunks = env->dataFolder() / "kavrel_chunks";
        std::filesystem::remove_all(chunks);
        broken.make(chunks);

        // Started from the keyboard, as from the mouse.
        ASSERT_TRUE(tabTo(window.get(), dashboard->startControl()));
        press(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(model->startBlocker().has_value(), hangGuardMs);
        EXPECT_EQ(*model->startBlocker(), StartBlocker::storageUnavailable());
        auto* banner = find<StatusBanner>(QStringLiteral("startBlockerBanner"));
        ASSERT_NE(banner, nullptr);
        QTRY_VERIFY(banner->isVisible());
        EXPECT_EQ(textsOf(banner), (QStringList{KavrelCopy::shared().text("mac.blocker_storage_title"),
                                                KavrelCopy::shared().text("mac.blocker_storage_body")}));
        // Nothing was registered or captured, and nothing was written through the broken folder.
        EXPECT_FALSE(env->coordinator()->currentRecordingId().has_value());
        EXPECT_FALSE(env->recorder()->runtimeState().recordingActive);
        // Passes both when the overlay was never created and when it exists but is hidden.
        EXPECT_FALSE(find(QStringLiteral("recordingFlowOverlay")) && find(QStringLiteral("recordingFlowOverlay"))->isVisible());
        // True only for the first breakage: the second link resolves to nothing and the third is a
        // plain file. is_empty() follows the link, so it looks inside "elsewhere".
        if (std::filesystem::is_symlink(chunks) && std::filesystem::exists(chunks)) {
            EXPECT_TRUE(std::filesystem::is_empty(chunks));
        }
        // The loop variable is a reference into the array, so comparing addresses picks out the
        // first entry and the picture is rendered once.
        if (&broken == &brokenFolders[0]) render(QStringLiteral("start-blocked-storage"));
    }
}

TEST_F(DashboardScreens, OnceTheFolderIsMendedTheBannersRetryRecordsAndTheBannerGoes) {
    // Fixes the language because the title is compared with a literal English text further down.
    KavrelCopy::shared().setLanguage(QStringLiteral("en"));
    auto* dashboard = showSignedInDashboard();
    ASSERT_NE(dashboard, nullptr);
    window->resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
    const auto chunks = env->dataFolder() / "kavrel_chunks";
    std::filesystem::remove_all(chunks);
    std::filesystem::create_directories(chunks.parent_path() / "elsewhere");
    std::filesystem::create_directory_symlink(chunks.parent_path() / "elsewhere", chunks);

    QTest::mouseClick(dashboard->startControl(), Qt::LeftButton, {}, dashboard->startControl()->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(model->startBlocker().has_value(), hangGuardMs);
    auto* banner = find<StatusBanner>(QStringLiteral("startBlockerBanner"));
    ASSERT_NE(banner, nullptr);
    QTRY_VERIFY(banner->isVisible());
    // The heights measured below mean something only after the layout has come to rest.
    settleUntilNothingPending();
    // value(0) yields an empty string for an empty list, so a banner without texts fails the check
    // instead of reading out of range.
    EXPECT_EQ(textsOf(banner).value(0), QStringLiteral("The recording cannot be saved"));
    // The whole explanation shows at the smallest window: every line gets the height it needs.
    for (auto* label : banner->findChildren<KavrelLabel*>()) {
        if (label->isVisible()) {
            // For example, a text that wraps to 60 pixels at the label's width fails if the label
            // is only 40 high.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
    render(QStringLiteral("start-blocked-storage-en"));

    // The user puts the folder back and tries again from the banner, from the keyboard: the
    // recording starts and the refusal is gone.
    std::filesystem::remove(chunks);
    ASSERT_NE(banner->actionButton(), nullptr);
    EXPECT_EQ(banner->actionButton()->text(), KavrelCopy::shared().text("mac.retry"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(tabTo(window.get(), banner->actionButton()));
    press(Qt::Key_Space);
    // Fatal on failure, since the checks below make sense only once recording has begun.
    ASSERT_TRUE(driveUntil([&] { return model->phase() == RecordingPhase::recording; }, 60));
    EXPECT_FALSE(model->startBlocker().has_value());
    // Asks whether the blocker would show if the dashboard did, so the result does not depend on
    // the dashboard itself being visible during recording.
    QTRY_VERIFY(!dashboard->startBlocker()->isVisibleTo(dashboard));
    EXPECT_TRUE(env->coordinator()->currentRecordingId().has_value());
}
