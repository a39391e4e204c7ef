/*
 * Checks small value types of the recording code for the exact raw numbers, Dutch texts, equality
 * and default threshold they must keep.
 */
#include "KavrelCore/Recording/ProcessingLine.hpp"
#include "KavrelCore/Recording/RecordingCoordinatorTimings.hpp"
#include "KavrelCore/Recording/StartBlocker.hpp"
#include "KavrelCore/Recording/SuccessSummary.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(ProcessingLine, RawValuesTextsAndAccentDot) {
    // Valid raw values run from 0 to 3, so 4 and -1 are the nearest numbers outside on either
    // side.
    EXPECT_FALSE(processingLineFromRawValue(4));
    EXPECT_FALSE(processingLineFromRawValue(-1));
    // A wrong size ends the test here, because the loop below indexes up to 3.
    ASSERT_EQ(allProcessingLines.size(), 4u);
    for (int raw = 0; raw < 4; ++raw) {
        EXPECT_EQ(processingLineFromRawValue(raw), allProcessingLines[static_cast<std::size_t>(raw)]);
        EXPECT_EQ(rawValue(allProcessingLines[static_cast<std::size_t>(raw)]), raw);
    }
    EXPECT_EQ(text(ProcessingLine::preparingList), "Lijst klaarzetten...");
    EXPECT_EQ(text(ProcessingLine::ready), "Lijst klaarzetten.");
    EXPECT_EQ(text(ProcessingLine::searching), "Alvast namen zoeken...");
    for (auto line : allProcessingLines) EXPECT_EQ(showsAccentDot(line), line == ProcessingLine::ready);
}

TEST(SuccessSummary, RecipientLabel) {
    // The count leaves out the user, so 0 still has a label.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "alleen jij"}, {1, "jij + 1"}, {2, "jij + 2"}, {12, "jij + 12"}};
    for (const auto& [count, label] : cases) {
        // The outer parentheses keep the macro from splitting the braces at their commas.
        EXPECT_EQ((SuccessSummary{"m", 0, count}.recipientLabel()), label) << count;
    }
}

TEST(StartBlocker, EqualityLooksAtTheBackendText) {
    EXPECT_NE(StartBlocker::backend("a"), StartBlocker::backend("b"));
    EXPECT_EQ(StartBlocker::offline(), StartBlocker::offline());
    EXPECT_NE(StartBlocker::offline(), StartBlocker::signedOut());
}

TEST(RecordingCoordinatorTimings, DiskThresholdIs700MebibytesNot700Million) {
    // This comes to 734,003,200 bytes, about 34 million more than 700 million.
    EXPECT_EQ(RecordingCoordinatorTimings{}.minDiskBytes, 700LL * 1024 * 1024);
}
