/*
 * Checks the fixed update policy and release notes of the mock backend, then runs the update
 * service on them to see that no update is offered.
 */
#include "KavrelCore/Mocks/MockUpdateBackend.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "KavrelCore/Updates/UpdateService.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(MockUpdateBackend, AFixedPolicyThatKeepsTheRunningVersionUpToDate) {
    MockUpdateBackend backend("1.4.2");
    const auto policy = backend.fetchPolicy();
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->minimumSupportedVersion, "1.0.0");
    // The latest version is the one passed to the constructor, so an app that passes its own
    // version is up to date.
    EXPECT_EQ(policy->latestVersion, "1.4.2");
    ASSERT_TRUE(policy->downloadURL);
    EXPECT_TRUE(policy->downloadURL->starts_with("https://"));
    EXPECT_TRUE(policy->downloadURL->ends_with("/download/mac"));
    EXPECT_EQ(policy->mandatoryAfter, std::nullopt);

    const auto notes = backend.fetchReleaseNotes();
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 2u);
    // The newest notes come first.
    EXPECT_EQ((*notes)[0].version, "1.0.1");
    EXPECT_EQ((*notes)[0].title, "Kleine verbeteringen");
    EXPECT_EQ((*notes)[1].version, "1.0.0");
    EXPECT_EQ((*notes)[1].title, "Kavrey voor Linux");
    for (const auto& note : *notes) {
        EXPECT_EQ(note.date, std::nullopt);
        EXPECT_TRUE(note.body.starts_with("- "));
    }

    // Running, latest and minimum version are all 1.0.0 here, so equal versions neither offer nor
    // force an update.
    UpdateService service(std::make_shared<MockUpdateBackend>("1.0.0"), std::make_shared<InMemoryKeyValueStore>(),
                          "1.0.0", std::make_shared<ManualClock>());
    EXPECT_EQ(service.checkForUpdates(), UpdateStatus::upToDate());
    EXPECT_FALSE(service.isUpdateRequired());
}
