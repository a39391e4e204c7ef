#include "Platform/SecretServiceLibrary.hpp"
#include "Platform/SecretServiceSessionStore.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

using namespace kavrel;

namespace {

bool secretLibraryLoaded() { return dlopen(SecretServiceLibrary::versionedName, RTLD_LAZY | RTLD_NOLOAD) != nullptr; }

}  // namespace

TEST(SecretServiceLibrary, ResolvesEveryFunctionTheStoreCalls) {
    const auto library = SecretServiceLibrary::load(SecretServiceLibrary::versionedName);
    ASSERT_TRUE(library.has_value()) << library.error();
#define KAVREL_EXPECT_RESOLVED(function) EXPECT_NE((*library)->function, nullptr) << #function;
    KAVREL_SECRET_FUNCTIONS(KAVREL_EXPECT_RESOLVED)
#undef KAVREL_EXPECT_RESOLVED
    EXPECT_EQ(SecretServiceLibrary::load("libkavrel-missing.so.0").error().rfind("cannot open libkavrel-missing.so.0", 0), 0u);
}

TEST(SecretServiceLibrary, MakingAStoreLoadsNothingItsFirstCallLoadsTheLibrary) {
    // In a process of its own, which nothing has made load libsecret before (this program does
    // not link it).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = secretLibraryLoaded();
            SecretServiceSessionStore store("com.kavrey.mac.session.test-loading", nullptr);
            const bool afterMaking = secretLibraryLoaded();
            // Abandoned before its first call: that call gives up at once, with or without a
            // Secret Service on the bus.
            store.abandonWaits();
            const bool nothingRead = !store.load().has_value();
            const bool afterCall = secretLibraryLoaded();
            std::_Exit(before ? 2 : afterMaking ? 3 : !nothingRead ? 4 : !afterCall ? 5 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
