#include "Kavrel/Native/DesktopOpener.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace kavrel;

namespace {

/// Opener programs standing in for the desktop's, each a small shell script in a folder of its own.
class DesktopOpenerTest : public ::testing::Test {
protected:
    QString script(const std::string& name, const std::string& body) {
        const auto path = folder.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return QString::fromStdString(path.string());
    }
    std::string argumentsSeen() const {
        std::ifstream in(folder.path() / "arguments");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TemporaryFolder folder;
};

// An opener that ends answers by its status: only 0 is opened. Every failure (a bad call, no
// method, the desktop's own opener failing as `gio open` does without a browser, a crash, no
// opener at all) is not opened, also when it takes the opener several seconds to say so.
TEST_F(DesktopOpenerTest, AnOpenerThatEndsAnswersByItsStatus) {
    const std::string record = "printf '%s|' \"$@\" > \"" + (folder.path() / "arguments").string() + "\"; ";
    const auto release = folder.path() / "release";
    // Stands for a loaded machine: the opener answers only once the test lets it.
    const std::string slowly = "while [ ! -e '" + release.string() + "' ]; do sleep 0.02; done; ";
    struct Case {
        const char* name;
        QString program;
        bool opened;
        bool slow = false;
    };
    const Case cases[] = {
        {"opened", script("opens", record + "exit 0"), true},
        {"a bad call", script("bad-call", record + "exit 1"), false},
        {"no program for the address", script("no-method", record + "echo 'xdg-open: no method available' >&2; exit 3"), false},
        {"the desktop's own opener failed", script("action-failed", record + "exit 4"), false},
        {"no method, after several seconds", script("slow-no-method", record + slowly + "exit 3"), false, true},
        {"opened, after several seconds", script("slow-opens", record + slowly + "exit 0"), true, true},
        {"crashed", script("crashes", record + "kill -SEGV $$"), false},
        {"not installed", QString::fromStdString((folder.path() / "missing").string()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder.path() / "arguments");
        std::filesystem::remove(release);
        // A wait longer than any run here: the answer is the opener's end.
        DesktopOpener opener(c.program, std::chrono::hours(1));
        std::vector<bool> answers;
        opener.open(QUrl(QStringLiteral("https://kavrey.example/a b?x=1&y=%C3%A9")),
                    [&](bool opened) { answers.push_back(opened); });
        if (c.slow) {
            // It has the address and still works on it: no answer yet.
            ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(folder.path() / "arguments"); }, 10000));
            QCoreApplication::processEvents();
            EXPECT_TRUE(answers.empty());
            EXPECT_EQ(opener.running(), 1);
            std::ofstream{release};
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty() && opener.running() == 0; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, std::vector<bool>{c.opened}) << "one answer, once";
        // The address reaches the opener whole, as one argument, encoded.
        if (!c.program.endsWith(QLatin1String("missing")) && !c.program.endsWith(QLatin1String("crashes"))) {
            EXPECT_EQ(argumentsSeen(), "https://kavrey.example/a%20b?x=1&y=%C3%A9|");
        }
    }
}

// An opener still running once the wait is over keeps a browser in the foreground, which has
// the address: opened. How it ends later, the browser closed with whatever status, changes
// nothing.
TEST_F(DesktopOpenerTest, AnOpenerStillRunningAfterTheWaitCountsAsOpened) {
    const auto release = folder.path() / "release";
    for (const int lateStatus : {0, 1, 3, 4}) {
        SCOPED_TRACE(lateStatus);
        std::filesystem::remove(release);
        // The opener ends only once the test lets it, long after the (empty) wait.
        const QString program = script("browser-" + std::to_string(lateStatus),
                                       "while [ ! -e '" + release.string() + "' ]; do sleep 0.02; done; exit " +
                                           std::to_string(lateStatus));
        DesktopOpener opener(program, std::chrono::milliseconds(0));
        std::vector<bool> answers;
        opener.open(QUrl(QStringLiteral("https://kavrey.example")), [&](bool opened) { answers.push_back(opened); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 10000));
        EXPECT_EQ(answers, std::vector<bool>{true});
        EXPECT_EQ(opener.running(), 1) << "the opener is kept while it runs";

        std::ofstream{release};
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener.running() == 0; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, std::vector<bool>{true}) << "its late status is no second answer";
    }
}

// An opener made without a wait of its own gives the opener 15 s from its start: one that fails
// after a few seconds on a loaded machine is still heard as not opened.
TEST_F(DesktopOpenerTest, WithoutAGivenWaitAnOpenerHasFifteenSecondsToAnswer) {
    EXPECT_EQ(DesktopOpener::defaultAnswerWait, std::chrono::seconds(15));
    const auto release = folder.path() / "release";
    DesktopOpener opener(script("slow-no-method", "while [ ! -e '" + release.string() + "' ]; do sleep 0.02; done; exit 3"));
    std::vector<bool> answers;
    opener.open(QUrl(QStringLiteral("https://kavrey.example")), [&](bool opened) { answers.push_back(opened); });
    // The wait runs from the opener's start.
    QTimer* wait = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        wait = opener.findChild<QTimer*>();
        return wait != nullptr && wait->isActive();
    }, 10000));
    EXPECT_EQ(std::chrono::milliseconds(wait->interval()), std::chrono::seconds(15));
    EXPECT_TRUE(answers.empty());
    std::ofstream{release};
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty() && opener.running() == 0; }, 10000));
    EXPECT_EQ(answers, std::vector<bool>{false});
}

// An opener that runs on (it waits for the browser it started) is not ended when its owner goes:
// the application object keeps it until it ends, and nobody is told any more.
TEST_F(DesktopOpenerTest, AnOpenerStillRunningOutlivesItsOwnerUntilItEnds) {
    const auto before = QCoreApplication::instance()->findChildren<QProcess*>(Qt::FindDirectChildrenOnly).size();
    std::optional<bool> answer;
    {
        DesktopOpener opener(script("waits", "exec sleep 600"), std::chrono::hours(1));
        opener.open(QUrl(QStringLiteral("https://kavrey.example")), [&](bool opened) { answer = opened; });
        ASSERT_TRUE(QTest::qWaitFor([&] {
            auto* process = opener.findChild<QProcess*>();
            return process && process->state() == QProcess::Running;
        }, 10000));
        EXPECT_EQ(opener.running(), 1);
    }
    const auto kept = QCoreApplication::instance()->findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(kept.size(), before + 1);
    QProcess* process = kept.back();
    EXPECT_EQ(process->state(), QProcess::Running) << "the address may still be on its way to the browser";
    process->kill();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return QCoreApplication::instance()->findChildren<QProcess*>(Qt::FindDirectChildrenOnly).size() == before;
    }, 10000)) << "gone once it ended";
    EXPECT_FALSE(answer.has_value());
}

}  // namespace
