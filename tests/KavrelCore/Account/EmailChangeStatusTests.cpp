/*
 * Checks how the body of a status reply becomes an email change status. A bad count or date falls
 * back to a default, and a reply without an address means nothing is pending. A reply of the wrong
 * shape yields no status at all, which keeps a failure apart from an empty result.
 */
#include "KavrelCore/Account/EmailChangeStatus.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(EmailChangeStatus, ReadsAnObjectOrTheFirstObjectOfAList) {
    const auto fromObject = EmailChangeStatus::fromStatusReply(
        R"({"pending_email":"new@example.com","confirm_status":2,"sent_at":"2025-03-14T09:26:53.250Z"})");
    ASSERT_TRUE(fromObject);
    EXPECT_EQ(fromObject->pendingEmail, "new@example.com");
    EXPECT_EQ(fromObject->confirmStatus, 2);
    EXPECT_EQ(fromObject->sentAt, CoreJSON::parseDate("2025-03-14T09:26:53.250Z"));

    const auto fromList = EmailChangeStatus::fromStatusReply(R"([{"pending_email":"a@b.nl"},{"pending_email":"x@y.nl"}])");
    ASSERT_TRUE(fromList);
    // The second object is ignored; an absent confirm_status reads as 0 and an absent sent_at
    // stays empty.
    EXPECT_EQ(*fromList, (EmailChangeStatus{"a@b.nl", 0, std::nullopt}));
}

TEST(EmailChangeStatus, LenientFieldsFallBack) {
    // A count sent as the text "2" becomes 0, and an unreadable date is dropped without failing
    // the reply.
    const auto status = EmailChangeStatus::fromStatusReply(
        R"({"pending_email":"a@b.nl","confirm_status":"2","sent_at":"yesterday"})");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->confirmStatus, 0);
    EXPECT_EQ(status->sentAt, std::nullopt);

    const auto plain = EmailChangeStatus::fromStatusReply(R"({"pending_email":"a@b.nl","sent_at":"2025-03-14T09:26:53Z"})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->sentAt, CoreJSON::parseDate("2025-03-14T09:26:53Z"));
}

TEST(EmailChangeStatus, EmptyAnswersMeanNoPendingChange) {
    for (const char* body : {"[]", "null", "{}", R"({"pending_email":null})", R"([{"confirm_status":1}])"}) {
        const auto status = EmailChangeStatus::fromStatusReply(body);
        ASSERT_TRUE(status) << body;
        EXPECT_FALSE(status->hasPendingEmail()) << body;
    }
}

TEST(EmailChangeStatus, UnreadableAnswersAreFailuresNotAnEmptyStatus) {
    // The address is the strict field: null means no pending change, but a number makes the whole
    // reply unreadable.
    for (const char* body : {"", "<html>", "42", R"("pending")", "[1]", R"({"pending_email":5})"}) {
        EXPECT_FALSE(EmailChangeStatus::fromStatusReply(body)) << body;
    }
}
