#include "Kavrel/Native/DesktopOpener.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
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

// Only the opener's own "no method available" (status 3) or an opener that cannot start means
// not opened: any other status may be the browser's, which the opener ran in the foreground.
TEST_F(DesktopOpenerTest, OnlyNoMethodOrNoOpenerMeansNotOpened) {
    const std::string record = "printf '%s|' \"$@\" > \"" + (folder.path() / "arguments").string() + "\"; ";
    struct Case {
        const char* name;
        QString program;
        bool opened;
    };
    const Case cases[] = {
        {"opened", script("opens", record + "exit 0"), true},
        {"no program for the address", script("no-method", record + "echo 'xdg-open: no method available' >&2; exit 3"), false},
        {"the browser it ran ended with status 1", script("browser-failed", record + "exit 1"), true},
        {"another status of the browser's", script("fails", record + "exit 4"), true},
        {"crashed", script("crashes", record + "kill -SEGV $$"), false},
        {"not installed", QString::fromStdString((folder.path() / "missing").string()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder.path() / "arguments");
        // A wait longer than any run here: the answer is the opener's end.
        DesktopOpener opener(c.program, std::chrono::hours(1));
        std::vector<bool> answers;
        opener.open(QUrl(QStringLiteral("https://kavrey.example/a b?x=1&y=%C3%A9")),
                    [&](bool opened) { answers.push_back(opened); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty() && opener.running() == 0; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, std::vector<bool>{c.opened}) << "one answer, once";
        // The address reaches the opener whole, as one argument, encoded.
        if (c.program.endsWith(QLatin1String("opens")) || c.program.endsWith(QLatin1String("fails"))) {
            EXPECT_EQ(argumentsSeen(), "https://kavrey.example/a%20b?x=1&y=%C3%A9|");
        }
    }
}

// The answer is not waited for beyond the wait: an opener still running then has handed the
// address on (a browser in the foreground), and how it ends later changes nothing.
TEST_F(DesktopOpenerTest, AnOpenerStillRunningAfterTheWaitCountsAsOpened) {
    const auto release = folder.path() / "release";
    for (const int lateStatus : {1, 3}) {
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
