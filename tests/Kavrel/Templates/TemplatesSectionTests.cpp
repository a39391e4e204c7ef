/*
 * Checks who may manage an organisation's templates, first as a pure rule over member lists and
 * then through the real section page. The page test signs in to the demo account, builds the page
 * once standalone and once embedded, and waits for its asynchronous load before looking at the
 * manager inside it.
 */
#include "tests/Kavrel/Templates/TemplatesFixture.hpp"

#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/Features/Templates/TemplatesSectionView.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QScrollArea>

using namespace kavrel;
using namespace kavrel::test;

TEST(TemplatesSectionRights, OwnersAndAdminsManage) {
    const auto member = [](std::string userId, OrgRole role) {
        TeamMember row;
        row.userId = std::move(userId);
        row.role = role;
        return row;
    };
    struct Case {
        std::vector<TeamMember> members;
        bool manages;
    };
    // The role counts only on the row whose userId is "me": an owner row for "someone" grants
    // nothing, and an empty list gives false.
    const Case cases[] = {
        {{member("me", OrgRole::owner)}, true},
        {{member("x", OrgRole::member), member("me", OrgRole::admin)}, true},
        {{member("me", OrgRole::member)}, false},
        {{member("me", OrgRole::reader)}, false},
        {{member("someone", OrgRole::owner)}, false},
        {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(TemplatesSectionView::canManage(c.members, "me"), c.manages);
}

TEST_F(TemplatesScreens, SectionPageLoadsTheOrganisationAndShowsTheManager) {
    ASSERT_TRUE(harness.signInDemo());
    for (const bool embedded : {false, true}) {
        auto* page = new TemplatesSectionView(harness.model(), router, embedded);
        layout->addWidget(page);
        // isVisible() further down is true only when the ancestors are shown too.
        window->show();
        page->show();
        ASSERT_TRUE(ModelHarness::eventually([&] { return page->isLoaded() && page->manager(); }));
        ASSERT_TRUE(settled());
        // In mock mode the demo account owns the organisation, so manages its templates.
        EXPECT_TRUE(page->canManage());
        EXPECT_TRUE(page->manager()->newButton()->isVisible());
        // Embedded it scrolls with the page around it, on its own it scrolls itself.
        EXPECT_EQ(page->findChildren<QScrollArea*>().isEmpty(), embedded);
        EXPECT_TRUE(ModelHarness::eventually([&] { return !page->manager()->templates().empty(); }));
        ASSERT_TRUE(settled());
        if (!embedded) renderScreens(*window, QStringLiteral("templates"), QStringLiteral("section"));
        // Takes the page out of the layout, so the embedded pass starts without it.
        delete page;
    }
}
