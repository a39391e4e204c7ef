/*
 * Checks a cache that holds at most one prepared sign-in flow. Storing replaces the held flow, and
 * consuming hands it out and empties the cache only when the provider matches.
 */
#include "KavrelCore/Auth/OAuthPrepareCache.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(OAuthPrepareCache, HandsAKeptFlowOnlyToItsOwnProviderAndOnlyOnce) {
    OAuthPrepareCache cache;
    EXPECT_FALSE(cache.hasValue());
    EXPECT_EQ(cache.consume(OAuthProvider::google), std::nullopt);

    const PreparedOAuthFlow flow{OAuthProvider::google, "https://accounts.example/authorize?x=1", "verifier"};
    cache.store(flow);
    EXPECT_EQ(cache.consume(OAuthProvider::microsoft), std::nullopt);
    EXPECT_TRUE(cache.hasValue());
    EXPECT_EQ(cache.consume(OAuthProvider::google), flow);
    EXPECT_FALSE(cache.hasValue());
    EXPECT_EQ(cache.consume(OAuthProvider::google), std::nullopt);
}

TEST(OAuthPrepareCache, ANewerFlowReplacesTheKeptOneAndClearEmptiesIt) {
    OAuthPrepareCache cache;
    cache.store({OAuthProvider::google, "https://a.example/1", "v1"});
    cache.store({OAuthProvider::sso, "https://a.example/2", "v2"});
    // The second store overwrote the Google flow, so this misses. A miss leaves the SSO flow in
    // place, which gives clear() something to remove.
    EXPECT_EQ(cache.consume(OAuthProvider::google), std::nullopt);
    cache.clear();
    EXPECT_FALSE(cache.hasValue());
    EXPECT_EQ(cache.consume(OAuthProvider::sso), std::nullopt);
}
