/*
 * Checks how the addresses for sharing a recording are gathered. Typed text waits in pendingInput,
 * is split into tokens, and joins the recipients on commit only if no token is invalid. Addresses
 * are trimmed and lowercased before they are compared, and the host's own is not counted as a
 * recipient. The button label counts the host plus the committed and the valid pending addresses.
 */
#include "KavrelCore/Recording/ShareComposer.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using Result = ShareComposer::PendingInputResult;

TEST(ShareComposer, HostAddressIsNormalisedAndNeverARecipient) {
    ShareComposer composer("  Host@Example.NL \n");
    EXPECT_EQ(composer.hostEmail, "host@example.nl");
    EXPECT_TRUE(composer.includeTranscription);
    EXPECT_FALSE(composer.attachmentWord);
    EXPECT_FALSE(composer.addRecipient("HOST@example.nl"));
    composer.pendingInput = "host@EXAMPLE.nl";
    // The host's address is left out while still pending too, so the label speaks of the host
    // alone.
    EXPECT_EQ(composer.externalCount(), 0);
    EXPECT_EQ(composer.ctaLabel(), "Verstuur alleen naar mij");
}

TEST(ShareComposer, CommitsTypedAddressesWhenAllAreValid) {
    ShareComposer composer("host@example.nl");
    composer.pendingInput = "Anna@Example.nl; bram@example.nl";
    EXPECT_EQ(composer.pendingTokens().size(), 2u);
    EXPECT_EQ(composer.pendingValidEmails(), (std::vector<std::string>{"anna@example.nl", "bram@example.nl"}));
    // Two pending addresses plus the host make 3. The label reads the same after the commit, when
    // the two have moved to the recipients.
    EXPECT_EQ(composer.ctaLabel(), "Verstuur naar 3 personen");
    EXPECT_EQ(composer.commitPendingInputForSend(), Result::committed(2));
    EXPECT_TRUE(composer.pendingInput.empty());
    EXPECT_EQ(composer.recipientsPayload(), (std::vector<FinalizeRecipient>{{"anna@example.nl", std::nullopt},
                                                                            {"bram@example.nl", std::nullopt}}));
    EXPECT_EQ(composer.ctaLabel(), "Verstuur naar 3 personen");
}

TEST(ShareComposer, OneInvalidWordBlocksTheWholeCommit) {
    ShareComposer composer("host@example.nl");
    composer.pendingInput = "anna@example.nl nope";
    EXPECT_TRUE(composer.pendingHasInvalidToken());
    EXPECT_EQ(composer.commitPendingInputForSend(), Result::invalid());
    EXPECT_TRUE(composer.recipients.empty());
    // The valid address is not taken out either: the text stays exactly as typed, so nothing is
    // half committed.
    EXPECT_EQ(composer.pendingInput, "anna@example.nl nope");
}

TEST(ShareComposer, RepeatsAndKnownAddressesCommitNothingButClearTheText) {
    ShareComposer composer("host@example.nl");
    composer.pendingInput = "Cees@example.nl,cees@EXAMPLE.nl";
    // Two spellings of one address within the same text count once, so the result is 1 and not 2.
    EXPECT_EQ(composer.commitPendingInputForSend(), Result::committed(1));
    composer.pendingInput = " cees@example.nl ";
    // An address already on the list is valid, merely not new. The commit therefore reports empty
    // rather than invalid, and it clears the text.
    EXPECT_FALSE(composer.pendingHasInvalidToken());
    EXPECT_EQ(composer.commitPendingInputForSend(), Result::empty());
    EXPECT_TRUE(composer.pendingInput.empty());
    composer.pendingInput = " ,; \t";
    EXPECT_EQ(composer.commitPendingInputForSend(), Result::empty());
    EXPECT_EQ(composer.pendingInput, " ,; \t");  // only separators: not cleared
    EXPECT_EQ(composer.recipients.size(), 1u);
}

TEST(ShareComposer, LongAddressesAndCarriageReturnsAreNotValid) {
    ShareComposer composer("host@example.nl");
    // "@example.nl" has 11 characters, so 243 more make 254, the longest address accepted. The "b"
    // put in front below makes 255.
    const std::string local(243, 'a');
    EXPECT_TRUE(composer.addRecipient(local + "@example.nl"));  // 254 characters
    EXPECT_FALSE(composer.addRecipient("b" + local + "@example.nl"));
    // The carriage return with line feed does not separate, so both addresses stay in one token,
    // and that token is not a valid address.
    composer.pendingInput = "x@example.nl\r\ny@example.nl";
    EXPECT_EQ(composer.pendingTokens().size(), 1u);
    EXPECT_TRUE(composer.pendingHasInvalidToken());
}

TEST(ShareComposer, AddAndRemoveRecipients) {
    ShareComposer composer("host@example.nl");
    EXPECT_TRUE(composer.addRecipient(" Zoe@Example.nl ", "Zoë"));
    EXPECT_FALSE(composer.addRecipient("zoe@example.nl"));
    EXPECT_FALSE(composer.addRecipient("not an address"));
    // The refused repeat came without a name and did not wipe the one already stored.
    EXPECT_EQ(composer.recipients[0], (ShareComposer::Recipient{"zoe@example.nl", "Zoë"}));
    EXPECT_EQ(composer.ctaLabel(), "Verstuur naar 2 personen");
    const auto before = composer;
    // With one recipient, -1 and 1 lie just outside the list on either side. Both are ignored, and
    // the whole composer stays equal to its copy.
    composer.removeRecipient(-1);
    composer.removeRecipient(1);
    EXPECT_EQ(composer, before);
    composer.removeRecipient(0);
    EXPECT_TRUE(composer.recipients.empty());
}
