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

// The opener's exit status is the answer: only an opener that ended well opened the address.
TEST_F(DesktopOpenerTest, TheAnswerIsHowTheOpenerEnded) {
    const std::string record = "printf '%s|' \"$@\" > \"" + (folder.path() / "arguments").string() + "\"; ";
    struct Case {
        const char* name;
        QString program;
        bool opened;
    };
    const Case cases[] = {
        {"opened", script("opens", record + "exit 0"), true},
        {"no program for the address", script("no-method", record + "echo 'xdg-open: no method available' >&2; exit 3"), false},
        {"the action failed", script("fails", record + "exit 4"), false},
        {"crashed", script("crashes", record + "kill -SEGV $$"), false},
        {"not installed", QString::fromStdString((folder.path() / "missing").string()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder.path() / "arguments");
        DesktopOpener opener(c.program);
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

// An opener that runs on (it waits for the browser it started) is not ended when its owner goes:
// the application object keeps it until it ends, and nobody is told any more.
TEST_F(DesktopOpenerTest, AnOpenerStillRunningOutlivesItsOwnerUntilItEnds) {
    const auto before = QCoreApplication::instance()->findChildren<QProcess*>(Qt::FindDirectChildrenOnly).size();
    std::optional<bool> answer;
    {
        DesktopOpener opener(script("waits", "exec sleep 600"));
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
