/*
 * Checks the list of speaker names and the speaker count derived from it. Names come in by hand,
 * by paste, from mapping results or as the host, and pass the same trimming, duplicate check and
 * limit of fifty. The host goes to the front, so indexes can shift after prefillHost. The count
 * follows the names until a manual count is set, and the payloads are built from both.
 */
#include "KavrelCore/Recording/SpeakerListModel.hpp"

#include <gtest/gtest.h>

using namespace kavrel;
using Source = SpeakerListModel::Speaker::Source;

namespace {

// Flattens the list so that order and spelling can be checked in one comparison.
std::vector<std::string> names(const SpeakerListModel& model) {
    std::vector<std::string> result;
    for (const auto& speaker : model.speakers) result.push_back(speaker.name);
    return result;
}

// Makes "Naam 1" up to "Naam n". The result of addManual is not looked at, so a count above fifty
// would give a shorter list than asked for.
SpeakerListModel withNames(int count) {
    SpeakerListModel model;
    for (int i = 1; i <= count; ++i) model.addManual("Naam " + std::to_string(i));
    return model;
}

// Repeats a piece of several bytes, which the fill constructor of std::string cannot do.
std::string repeat(std::string_view piece, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += piece;
    return result;
}

}  // namespace

TEST(SpeakerListModel, AddManualTrimsAndRefusesCaseInsensitiveDuplicates) {
    SpeakerListModel model;
    EXPECT_TRUE(model.addManual("  Anna de Vries\n"));
    EXPECT_FALSE(model.addManual("anna DE vries"));
    EXPECT_FALSE(model.addManual("\t ANNA DE VRIES  "));
    EXPECT_FALSE(model.addManual(" \n "));
    // A hex escape runs on for as long as hex digits follow. The "m" ends it here; a name going on
    // with a letter from a to f would need its literal split.
    EXPECT_TRUE(model.addManual("\xc3\x89mile"));          // Émile
    EXPECT_FALSE(model.addManual("\xc3\xa9MILE"));         // émile: case folding beyond ASCII
    EXPECT_EQ(names(model), (std::vector<std::string>{"Anna de Vries", "\xc3\x89mile"}));
    EXPECT_EQ(model.speakers[0].source, Source::manual);
    EXPECT_FALSE(model.speakers[0].isHost);
}

TEST(SpeakerListModel, NamesAreCutToOneHundredUserPerceivedCharacters) {
    SpeakerListModel model;
    EXPECT_TRUE(model.addManual(std::string(150, 'x')));
    EXPECT_EQ(model.speakers[0].name, std::string(100, 'x'));
    // Clashes with the name as stored, after the cut from 150 to 100, and regardless of case.
    EXPECT_FALSE(model.addManual(std::string(100, 'X')));

    // "e" with a combining acute accent is one character of three bytes; a family emoji of
    // several code points is one character too.
    const std::string accented = "e\xcc\x81";
    // Five code points in 18 bytes: three people of 4 bytes each, with two joiners of 3 bytes
    // between them. A cut by bytes or code points would break a family apart; 100 whole ones take
    // 1800 bytes.
    const std::string family = "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";
    EXPECT_TRUE(model.addManual(repeat(accented, 120)));
    EXPECT_EQ(model.speakers[1].name, repeat(accented, 100));
    EXPECT_TRUE(model.addManual(repeat(family, 101)));
    EXPECT_EQ(model.speakers[2].name, repeat(family, 100));
}

TEST(SpeakerListModel, FiftyNamesAreTheLimit) {
    auto model = withNames(50);
    EXPECT_FALSE(model.addManual("Nieuw"));
    EXPECT_EQ(model.addFromPaste("Een, Twee"), 0);
    model.mergeMappingResults({"Drie"});
    // A new host name needs a free place and is dropped when the list is full. The later "naam 30"
    // is already there, so it needs no place: it moves to the front, gets the flag and keeps its
    // stored spelling.
    model.prefillHost(std::string("Host"));
    EXPECT_EQ(model.namedCount(), 50);
    model.prefillHost(std::string("naam 30"));
    EXPECT_EQ(model.namedCount(), 50);
    EXPECT_EQ(model.speakers[0].name, "Naam 30");
    EXPECT_TRUE(model.speakers[0].isHost);
}

TEST(SpeakerListModel, PasteSplitsAtCommaSemicolonAndLineFeedOnly) {
    SpeakerListModel model;
    // The result counts the names really added: four pieces, of which "anna" repeats "Anna", give
    // 3.
    EXPECT_EQ(model.addFromPaste("Anna, Bram;Cees\nanna"), 3);
    EXPECT_EQ(names(model), (std::vector<std::string>{"Anna", "Bram", "Cees"}));
    // Pieces that are empty or blank are skipped without being counted.
    EXPECT_EQ(model.addFromPaste(",, ;\n  ,Dirk"), 1);
    // A carriage return with a line feed is one character that is no separator.
    EXPECT_EQ(model.addFromPaste("Eva\r\nFrits"), 1);
    EXPECT_EQ(model.speakers.back().name, "Eva\r\nFrits");
}

TEST(SpeakerListModel, RenameKeepsTheHostFlagAndRefusesClashes) {
    SpeakerListModel model;
    model.addManual("Anna");
    model.addManual("Bram");
    model.prefillHost(std::string("Bram"));
    // The list is now Bram, Anna. The four renames that follow must change nothing: a blank name,
    // an index past the end, a negative index and a name held by the other speaker.
    const auto before = model;
    model.rename(0, "  ");
    model.rename(5, "Zoë");
    model.rename(-1, "Zoë");
    model.rename(0, "ANNA");  // index 0 is Bram now
    EXPECT_EQ(model, before);
    // The clash check leaves out the speaker being renamed, so a name may change its case.
    model.rename(1, "ANNA");
    EXPECT_EQ(model.speakers[1].name, "ANNA");
    EXPECT_EQ(model.speakers[1].source, Source::manual);
    model.rename(0, " Bram Jansen ");
    EXPECT_EQ(model.speakers[0], (SpeakerListModel::Speaker{"Bram Jansen", true, Source::manual}));
}

TEST(SpeakerListModel, PrefillHostAndMerge) {
    SpeakerListModel model;
    model.prefillHost(std::nullopt);
    model.prefillHost(std::string(" \t"));
    EXPECT_TRUE(model.speakers.empty());
    model.prefillHost(std::string("  Host Naam  "));
    EXPECT_EQ(model.speakers[0], (SpeakerListModel::Speaker{"Host Naam", true, Source::host}));

    // Five entries give two names: the empty one is skipped, "host naam" is already listed, and
    // the last "anna" repeats the first entry of this same call.
    model.mergeMappingResults({" Anna ", "", "host naam", "Bram\n", "anna"});
    EXPECT_EQ(names(model), (std::vector<std::string>{"Host Naam", "Anna", "Bram"}));
    EXPECT_EQ(model.speakers[1].source, Source::mapping);

    model.prefillHost(std::string("bram"));
    EXPECT_EQ(names(model), (std::vector<std::string>{"Bram", "Host Naam", "Anna"}));
    EXPECT_TRUE(model.speakers[0].isHost);
    // An existing speaker made host keeps its source; Source::host goes to a name that prefillHost
    // added itself.
    EXPECT_EQ(model.speakers[0].source, Source::mapping);
    EXPECT_TRUE(model.speakers[1].isHost);  // other flags are left alone
}

TEST(SpeakerListModel, CountsWithoutAManualCount) {
    struct Case {
        int names;
        std::optional<int> shown;
        std::optional<SpeakerListModel::SpeakerCount> sent;
    };
    // One name is shown but not sent. From 2 to 10 names the count goes out as "exact", from 11 on
    // as "hint", and it stops at 32 even with 40 names.
    for (const auto& c : std::vector<Case>{{0, std::nullopt, std::nullopt},
                                           {1, 1, std::nullopt},
                                           {2, 2, {{2, "exact"}}},
                                           {10, 10, {{10, "exact"}}},
                                           {11, 11, {{11, "hint"}}},
                                           {40, 32, {{32, "hint"}}}}) {
        const auto model = withNames(c.names);
        EXPECT_EQ(model.displaySpeakerCount(), c.shown) << c.names;
        EXPECT_EQ(model.speakerCountPayload(), c.sent) << c.names;
    }
}

TEST(SpeakerListModel, ManualCountsAreBounded) {
    auto model = withNames(3);
    // The lower bound is the number of names, so 0 becomes 3, and the upper bound is 32. Passing
    // no value takes the manual count away.
    model.setManualCount(0);
    EXPECT_EQ(model.manualSpeakerCount, 3);
    model.setManualCount(100);
    EXPECT_EQ(model.manualSpeakerCount, 32);
    model.setManualCount(std::nullopt);
    EXPECT_EQ(model.manualSpeakerCount, std::nullopt);

    SpeakerListModel empty;
    empty.setManualCount(1);
    // A manual count of 1 is sent as exact, whereas a single name without a manual count sends
    // nothing.
    EXPECT_EQ(empty.speakerCountPayload(), (SpeakerListModel::SpeakerCount{1, "exact"}));
    EXPECT_EQ(empty.participantsPayload(), std::nullopt);

    // Names added after a manual count outnumber it.
    auto grown = withNames(2);
    grown.setManualCount(2);
    grown.addManual("Derde");
    // The larger of the two wins: 3 names against a manual count of 2. Adding the name does not
    // need to touch the manual count.
    EXPECT_EQ(grown.effectiveSpeakerCount(), 3);
}

TEST(SpeakerListModel, BumpCount) {
    SpeakerListModel none;
    // With no names and no manual count, stepping starts from 2: up gives 3 and down gives 1.
    none.bumpCount(+1);
    EXPECT_EQ(none.manualSpeakerCount, 3);
    SpeakerListModel down;
    down.bumpCount(-1);
    EXPECT_EQ(down.manualSpeakerCount, 1);

    auto five = withNames(5);
    // Five names are the lower bound, so the step down has no effect and must not leave a manual
    // count behind.
    five.bumpCount(-1);
    EXPECT_EQ(five.manualSpeakerCount, std::nullopt);
    five.bumpCount(+1);
    EXPECT_EQ(five.manualSpeakerCount, 6);
    five.bumpCount(-1);
    // Back at the number of names, the count stays a manual one instead of becoming unset again.
    EXPECT_EQ(five.manualSpeakerCount, 5);

    auto many = withNames(32);
    // The upper bound behaves alike: 32 is already shown, so nothing is set.
    many.bumpCount(+1);
    EXPECT_EQ(many.manualSpeakerCount, std::nullopt);
}

TEST(SpeakerListModel, ParticipantsPayloadKeepsTheListOrder) {
    SpeakerListModel model;
    EXPECT_EQ(model.participantsPayload(), std::nullopt);
    model.addManual("B");
    model.prefillHost(std::string("A"));
    // The host was added last but comes first, since prefillHost puts it at the front.
    EXPECT_EQ(model.participantsPayload(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(SpeakerListModel::continueCTA(), "Verder");
}
