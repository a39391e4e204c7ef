/*
 * Checks that the user's own row on the processing screen follows the model's profile. One screen,
 * built while there is no profile, lives through all cases, so each setProfile has to update it in
 * place.
 */
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/V7Square.hpp"
#include "Kavrel/Features/Recording/ProcessingView.hpp"
#include "RecordingFixture.hpp"

#include <QVBoxLayout>

using namespace kavrel;
using namespace kavrel::test;

TEST_F(RecordingScreens, ProcessingOwnRowFollowsAProfileThatArrivesLater) {
    model->setProfile(std::nullopt);
    auto* screen = new ProcessingView(*model);
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(screen);
    QApplication::processEvents();
    ASSERT_NE(screen->ownRow(), nullptr);
    EXPECT_FALSE(screen->ownRow()->isVisibleTo(screen));

    struct Case {
        std::optional<std::string> name;
        bool shown;
    };
    // Shown and hidden cases alternate at first, so the row must also go away and come back. A
    // name of blanks counts as no name.
    const Case cases[] = {{"Anna de Vries", true}, {"", false}, {"Bram", true}, {"   ", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(none)"));
        UserProfile profile;
        profile.userId = "u1";
        profile.email = "anna@example.com";
        profile.fullName = c.name;
        model->setProfile(profile);
        EXPECT_EQ(screen->ownRow()->isVisibleTo(screen), c.shown);
        if (!c.shown) continue;
        const QString name = QString::fromStdString(*c.name);
        EXPECT_EQ(screen->ownRow()->findChild<KavrelLabel*>()->text(), name + KavrelCopy::shared().text("mac.you_suffix"));
        auto* badge = screen->ownRow()->findChild<V7Square*>(QStringLiteral("processingOwnBadge"));
        ASSERT_NE(badge, nullptr);
        // "Anna de Vries" gives "A" and "Bram" gives "B", so a letter left over from the first
        // case fails.
        EXPECT_EQ(badge->shownLetter(), name.left(1));
    }
}
