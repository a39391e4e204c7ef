/*
 * Checks how texts are looked up, how the language is chosen and kept, and how placeholders are
 * filled. The fixture writes small Dutch and English JSON files into a temporary folder, and
 * catalogue() builds a KavrelCopy over that folder and an in-memory store. A key's first part
 * names the file family and the rest is the path inside it. Several tests write to the store or
 * the files before or after building the copy, and that order decides what they prove.
 */
#include "Kavrel/Copy/KavrelCopy.hpp"

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"
#include "KavrelCore/Support/UserDefaultsStore.hpp"

#include "QStringPrinter.hpp"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kavrel;

namespace {

// Each test gets a fresh folder and store, so a language set or a file rewritten in one test does
// not reach another.
class CatalogueLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Besides plain texts this holds a nested object, a number, a boolean, a list and a null,
        // so that lookups can show that only strings count as texts.
        write("nl.record.json", R"({
            "stop_heading": "Opname stoppen?",
            "greeting": "Hallo {{name}}",
            "only_dutch": {"deep": {"key": "Diep genest"}},
            "count": 3, "flag": true, "list": ["a", "b"], "none": null
        })");
        write("en.record.json", R"({"stop_heading": "Stop recording?", "greeting": "Hello {{name}}"})");
        write("nl.mac.json", R"({"menubar_quit": "Stop Kavrey"})");
        write("en.mac.json", R"(["Quit Kavrey"])");          // top level not an object: the family is skipped
        write("nl.common.json", R"({"broken": "unterminated)");  // not JSON: skipped
        write("en.common.json", R"({"later": "English only"})");
    }

    // WriteOnly truncates, so writing a name a second time replaces that file whole. A failed open
    // ends only this helper, not a test body that called it.
    void write(const QString& name, const QByteArray& json) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    // Every call builds a new copy over the same store and folder, so a second call within a test
    // stands for the next start of the application.
    std::unique_ptr<KavrelCopy> catalogue() { return std::make_unique<KavrelCopy>(defaults, folder.path()); }

    QTemporaryDir folder;
    std::shared_ptr<InMemoryKeyValueStore> defaults = std::make_shared<InMemoryKeyValueStore>();
};

TEST_F(CatalogueLookupTest, AnswersTheActiveLanguageThenDutchThenTheKey) {
    // Stored before the copy is built, because a new copy takes its language from the store.
    defaults->setString("en", KavrelCopy::languageKey);
    const auto copy = catalogue();
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"record.stop_heading", "Stop recording?"},
        {"record.only_dutch.deep.key", "Diep genest"},  // nested names joined by dots; English lacks it
        {"mac.menubar_quit", "Stop Kavrey"},             // English file is an array, so Dutch answers
        {"common.later", "English only"},
        {"common.broken", "common.broken"},              // unparsable Dutch file left nothing behind
        {"record.only_dutch.deep", "record.only_dutch.deep"},  // an object is not a text
        {"record.count", "record.count"},
        {"record.flag", "record.flag"},
        {"record.list", "record.list"},
        {"record.none", "record.none"},
        {"record.missing", "record.missing"},
        {"stop_heading", "stop_heading"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(copy->text(c.key), QString::fromUtf8(c.expected)) << c.key;
    }
}

TEST_F(CatalogueLookupTest, StartsInDutchWhenNothingIsStored) {
    const auto copy = catalogue();
    EXPECT_EQ(copy->language(), "nl");
    EXPECT_EQ(copy->text("record.stop_heading"), "Opname stoppen?");
    // The text exists only in English, and the fallback goes to Dutch alone, so the key itself
    // comes back.
    EXPECT_EQ(copy->text("common.later"), "common.later");
}

// No files exist for "de", so language() still reports it while each lookup falls through to
// Dutch.
TEST_F(CatalogueLookupTest, AnUnknownStoredLanguageIsKeptAndAnswersDutch) {
    defaults->setString("de", KavrelCopy::languageKey);
    const auto copy = catalogue();
    EXPECT_EQ(copy->language(), "de");
    EXPECT_EQ(copy->text("record.stop_heading"), "Opname stoppen?");
}

TEST_F(CatalogueLookupTest, SwitchingAnnouncesAndKeepsTheLanguageForTheNextStart) {
    const auto copy = catalogue();
    QSignalSpy announced(copy.get(), &KavrelCopy::languageChanged);

    copy->setLanguage("en");
    EXPECT_EQ(copy->language(), "en");
    EXPECT_EQ(copy->text("record.stop_heading"), "Stop recording?");
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), "en");
    EXPECT_EQ(defaults->stringForKey(KavrelCopy::languageKey), "en");

    copy->setLanguage("en");  // the same choice again changes nothing to rebuild
    EXPECT_EQ(announced.count(), 1);

    // A second copy over the same store: it can know of "en" only through what setLanguage stored.
    EXPECT_EQ(catalogue()->language(), "en");

    copy->setLanguage("nl");
    EXPECT_EQ(copy->text("record.stop_heading"), "Opname stoppen?");
    EXPECT_EQ(announced.count(), 2);
    EXPECT_EQ(catalogue()->language(), "nl");
}

TEST_F(CatalogueLookupTest, AnotherLanguageIsReadWhenFirstSwitchedTo) {
    // A start in Dutch leaves the English tables unread: what they hold at the first switch shows.
    const auto copy = catalogue();
    // Rewritten after the copy was built but before the first switch. The new content also drops
    // the greeting, which the fallback check below needs.
    write("en.record.json", R"({"stop_heading": "Stop the recording?"})");
    copy->setLanguage("en");
    EXPECT_EQ(copy->text("record.stop_heading"), "Stop the recording?");
    EXPECT_EQ(copy->text("common.later"), "English only");
    EXPECT_EQ(copy->text("record.greeting"), "Hallo {{name}}") << "a text English lacks now falls back to Dutch";
    // Read once: back and forth keeps the tables it read.
    write("en.record.json", R"({"stop_heading": "Changed on disk"})");
    copy->setLanguage("nl");
    copy->setLanguage("en");
    EXPECT_EQ(copy->text("record.stop_heading"), "Stop the recording?");
}

TEST_F(CatalogueLookupTest, TheChosenLanguageSurvivesInThePreferencesFile) {
    // No step of the test creates config/Kavrey, so the choice survives only if saving it makes
    // the folders too.
    const std::filesystem::path file = folder.filePath("config/Kavrey/preferences.json").toStdString();
    auto logger = std::make_shared<CoreLogger>(std::make_shared<SystemClock>(), 10);
    {
        // The first copy and its store are gone at the end of this block, so the second pair can
        // learn the language only from the file.
        KavrelCopy copy(std::make_shared<UserDefaultsStore>(file, logger), folder.path());
        copy.setLanguage("en");
    }
    KavrelCopy relaunched(std::make_shared<UserDefaultsStore>(file, logger), folder.path());
    EXPECT_EQ(relaunched.language(), "en");
    EXPECT_EQ(relaunched.text("record.stop_heading"), "Stop recording?");
}

TEST_F(CatalogueLookupTest, LookupsFromOtherThreadsWhileTheLanguageChanges) {
    const auto copy = catalogue();
    std::atomic<bool> done = false;
    std::atomic<int> unexpected = 0;
    std::vector<std::jthread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                const QString text = copy->text("record.stop_heading");
                // Both texts are valid at any moment, since a switch may fall just before or after
                // the lookup; a key or any other text would mean a reader saw a half-made switch.
                if (text != "Opname stoppen?" && text != "Stop recording?") {
                    ++unexpected;
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // The copy starts in Dutch and i = 0 picks "en", so each of the 200 calls is a real
        // change, and the last one, i = 199, ends in "nl".
        copy->setLanguage(i % 2 == 0 ? "en" : "nl");
    }
    // Must come before clear(): destroying a jthread joins it, and the readers watch only this
    // flag, so they would otherwise loop for good.
    done = true;
    readers.clear();
    // Read after the join, so no reader can still raise the count.
    EXPECT_EQ(unexpected, 0);
}

TEST(CataloguePlaceholderTest, FillsNamedPlaceholders) {
    // A name without a value and a placeholder that is never closed both stay as written, and a
    // name used twice is filled both times.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Hallo {{name}}", "Hallo Ann"},
        {"{{name}} en {{other}}: {{name}}", "Ann en Bo: Ann"},
        {"{{unknown}} blijft staan", "{{unknown}} blijft staan"},
        {"Open {{name", "Open {{name"},
        {"", ""},
        {"Geen plaatshouders", "Geen plaatshouders"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KavrelCopy::fill(QString::fromUtf8(c.text), {{u"name", "Ann"}, {u"other", "Bo"}}),
                  QString::fromUtf8(c.expected))
            << c.text;
    }
}

TEST(CataloguePlaceholderTest, ValuesAreInsertedLiterally) {
    // The value put in for a is itself "{{b}}". It is not scanned again, so only the b of the
    // original text turns into x.
    EXPECT_EQ(KavrelCopy::fill(u"{{a}} / {{b}}", {{u"a", "{{b}}"}, {u"b", "x"}}), "{{b}} / x");
}

TEST_F(CatalogueLookupTest, LooksUpAndFillsInOneCall) {
    const auto copy = catalogue();
    // The language is settled first and the values go in afterwards, so the same call gives "Hello
    // Ann" once English is active.
    EXPECT_EQ(copy->text("record.greeting", {{u"name", "Ann"}}), "Hallo Ann");
    copy->setLanguage("en");
    EXPECT_EQ(copy->text("record.greeting", {{u"name", "Ann"}}), "Hello Ann");
}

}  // namespace
