// Checks of the texts the app ships with, and of the keys its code asks for.

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Copy/StandardUserDefaults.hpp"

#include "KavrelCore/Support/InMemoryKeyValueStore.hpp"

#include "QStringPrinter.hpp"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace kavrel;

namespace {

// The tests that go through both languages loop over this list. The key comparison further down
// names "nl" and "en" itself, so a third language added here would not be compared there.
const QString languages[] = {QStringLiteral("nl"), QStringLiteral("en")};

struct Entry {
    QString text;
    QString origin;  // "<file>: <key>" for messages
};
using Table = std::map<QString, Entry>;

// Collects every leaf; anything that is not a text is recorded as a problem, because the
// catalogue would silently skip it.
void collect(const QJsonObject& object, const QString& prefix, const QString& file, Table& table,
             QStringList& problems) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Nested objects become dotted keys. In a file read with prefix "mac", {"menu": {"quit":
        // "Stop"}} recurses with prefix "mac.menu" and ends as "mac.menu.quit".
        const QString key = prefix + "." + it.key();
        if (it.value().isObject()) {
            collect(it.value().toObject(), key, file, table, problems);
        } else if (!it.value().isString()) {
            problems << file + ": " + key + " is not a text";
        } else if (it.value().toString().trimmed().isEmpty()) {
            // Trimming makes a text of spaces count as empty too. Such a key stays out of the
            // table, so a lookup in it later reports the key as absent.
            problems << file + ": " + key + " is empty";
        } else if (!table.emplace(key, Entry{it.value().toString(), file}).second) {
            // emplace keeps the first text and reports the second. JSON object keys are unique
            // once parsed, so a clash comes from two spellings of one path, such as "a": {"b":
            // ...} next to "a.b".
            problems << file + ": " + key + " appears twice";
        }
    }
}

// Reads one file per family, such as ":/texts/nl.mac.json", into a single table. A file that is
// missing or not an object adds a problem and is skipped, so one bad file does not hide problems
// in the others.
Table shippedTable(const QString& language, QStringList& problems) {
    Table table;
    for (const std::string_view family : KavrelCopy::families) {
        const QString name = language + "." + QString::fromUtf8(family.data(), qsizetype(family.size())) + ".json";
        QFile file(":/texts/" + name);
        if (!file.open(QIODevice::ReadOnly)) {
            problems << name + " is missing";
            continue;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (!document.isObject()) {
            problems << name + " is not a JSON object: " + error.errorString();
            continue;
        }
        // The family is the first part of the key, matching how the code asks for it:
        // "menubar_quit" in the mac file is stored as "mac.menubar_quit".
        collect(document.object(), QString::fromUtf8(family.data(), qsizetype(family.size())), name, table, problems);
    }
    return table;
}

// Gives the names between double braces without the braces. Being a set, it ignores order and
// repeats, so a translation may move {{app}} or use it twice and still compare equal.
QSet<QString> placeholders(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(R"(\{\{([^{}]*)\}\})"));
    QSet<QString> names;
    for (const auto& match : pattern.globalMatch(text)) {
        names.insert(match.captured(1));
    }
    return names;
}

// Every whole string literal in the app's sources that reads "<family>.<name>" is taken as a key.
// Literals that are joined with "+" or end in "." or "_" are pieces of a key made at run time.
std::map<QString, QString> keysUsedByTheApp() {
    // The quotes are part of the match and the character class has no space, so a sentence that
    // merely contains "mac.something" is not taken for a key. The list of families is written out
    // here, so a new family has to be added for its keys to be checked.
    static const QRegularExpression literal(QStringLiteral(
        R"re("((?:account|auth|common|dashboard|onboarding|record|settings|success|mac)\.[A-Za-z0-9_.]+)")re"));
    std::map<QString, QString> keys;  // key -> first file that uses it
    const QString root = QStringLiteral(KAVREL_APP_SOURCE_DIR);
    QDirIterator files(root, {"*.cpp", "*.hpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // An unreadable source fails the test but does not stop the scan, so the remaining
            // files are still searched.
            ADD_FAILURE() << "cannot read " << path.toStdString();
            continue;
        }
        const QString source = QString::fromUtf8(file.readAll());
        for (const auto& match : literal.globalMatch(source)) {
            const QString key = match.captured(1);
            // Trimming the text on both sides lets a "+" count even when spaces or a line break
            // stand between it and the literal.
            const QStringView before = QStringView(source).first(match.capturedStart()).trimmed();
            const QStringView after = QStringView(source).sliced(match.capturedEnd()).trimmed();
            if (key.endsWith('.') || key.endsWith('_') || before.endsWith('+') || after.startsWith('+')) {
                continue;
            }
            // emplace leaves an existing entry alone, so a key used in several files is reported
            // with the first one the iterator met.
            keys.emplace(key, QDir(root).relativeFilePath(path));
        }
    }
    return keys;
}

std::string joined(const QStringList& lines) { return lines.join('\n').toStdString(); }

TEST(ShippedCatalogueTest, EveryFileIsAnObjectOfTexts) {
    QStringList problems;
    for (const QString& language : languages) {
        shippedTable(language, problems);
    }
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST(ShippedCatalogueTest, DutchAndEnglishHaveTheSameKeysAndPlaceholders) {
    QStringList problems;
    const Table dutch = shippedTable("nl", problems);
    const Table english = shippedTable("en", problems);
    // Keys that could not be loaded are simply absent from a table, so a missing file still shows
    // up below as missing texts.
    problems.clear();  // reported by the test above
    for (const auto& [key, entry] : dutch) {
        const auto other = english.find(key);
        if (other == english.end()) {
            problems << key + " has no English text";
        } else if (placeholders(entry.text) != placeholders(other->second.text)) {
            problems << key + ": the placeholders differ between \"" + entry.text + "\" and \"" +
                            other->second.text + "\"";
        }
    }
    // The first loop finds keys that English lacks; this one finds those that Dutch lacks.
    // Placeholders need no second comparison, as shared keys were compared above.
    for (const auto& [key, entry] : english) {
        if (!dutch.contains(key)) {
            problems << key + " has no Dutch text";
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST(ShippedCatalogueTest, EveryKeyTheAppUsesHasBothTexts) {
    const auto used = keysUsedByTheApp();
    // Without this, a wrong source directory or a pattern that matches nothing would let the test
    // pass without checking a key.
    ASSERT_FALSE(used.empty()) << "no keys found under " << KAVREL_APP_SOURCE_DIR;
    QStringList problems;
    for (const QString& language : languages) {
        QStringList ignored;
        const Table table = shippedTable(language, ignored);
        for (const auto& [key, file] : used) {
            if (!table.contains(key)) {
                problems << file + ": \"" + key + "\" has no text in " + language;
            }
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << joined(problems);
}

TEST(ShippedCatalogueTest, TheSharedCatalogueKeepsItsLanguageInTheUsersPreferences) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The variable is set before the shared catalogue is used below, so that its preferences go to
    // the temporary directory. The next check confirms that the path follows it.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    EXPECT_EQ(standardPreferencesFile(), std::filesystem::path(config.path().toStdString()) / "Kavrey" / "preferences.json");

    // A separate catalogue on an in-memory store supplies the expected texts without writing to
    // the preferences file.
    KavrelCopy bundled(std::make_shared<InMemoryKeyValueStore>(), ":/texts");
    const QString dutch = bundled.text("mac.menubar_quit");
    bundled.setLanguage("en");
    const QString english = bundled.text("mac.menubar_quit");
    // If both languages had the same text here, the comparisons below could not tell which
    // language is in use.
    ASSERT_NE(dutch, english);

    KavrelCopy& copy = KavrelCopy::shared();
    EXPECT_EQ(&copy, &KavrelCopy::shared());
    EXPECT_EQ(copy.language(), "nl");
    EXPECT_EQ(copy.text("mac.menubar_quit"), dutch);
    copy.setLanguage("en");
    EXPECT_EQ(copy.text("mac.menubar_quit"), english);
    EXPECT_TRUE(std::filesystem::exists(standardPreferencesFile()));
    // Reads the choice back through the store, which shows that the language itself was saved and
    // not merely that a file was created.
    EXPECT_EQ(standardUserDefaults()->stringForKey(KavrelCopy::languageKey), "en");
    // The shared catalogue outlives this test, so Dutch is put back for whatever uses it next.
    copy.setLanguage("nl");
}

}  // namespace
