#include "Kavrel/Native/DesktopEntryExec.hpp"
#include "Kavrel/Native/LoginItemService.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace kavrel;

namespace {

class LoginItemServiceTest : public ::testing::Test {
protected:

    static std::string contents(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TemporaryFolder folder;
    std::filesystem::path root = folder.path() / "config";
    std::vector<std::string> logLines;
};

TEST_F(LoginItemServiceTest, TheSwitchFollowsTheAutostartEntry) {
    LoginItemService service(root / "autostart", "/opt/Kavrey App/bin/kavrey",
                             [this](const std::string& line) { logLines.push_back(line); });
    EXPECT_FALSE(service.isEnabled());
    ASSERT_TRUE(service.setEnabled(true));
    EXPECT_TRUE(service.isEnabled());
    const std::string entry = contents(root / "autostart" / "kavrey.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Kavrey\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/opt/Kavrey App/bin/kavrey\"\n"), std::string::npos);
    ASSERT_TRUE(service.setEnabled(false));
    EXPECT_FALSE(service.isEnabled());
    ASSERT_TRUE(service.setEnabled(false));  // removing what is not there is no failure
    EXPECT_TRUE(logLines.empty());
}

TEST(LoginItemEntry, TheEntryIsReadByKeyAsTheDesktopEntryFormatAllows) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"Hidden=true\n", false},
        {"Hidden = true\n", false},
        {"Hidden\t=\ttrue \n", false},
        {"  Hidden=true\r\n", false},
        {"Hidden=1\n", false},
        {"Hidden=false\n", true},
        {"Hidden=true\nHidden=false\n", true},
        {"# Hidden=true\n", true},
        {"Hidden[nl]=true\n", true},
        {"hidden=true\n", true},
        {"Hidden=truly\n", true},
        {"X-GNOME-Autostart-enabled = false\n", false},
        {"X-GNOME-Autostart-enabled=0", false},
        {"X-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Action Quiet]\nHidden=true\n", true},
        {"[Desktop Action Quiet]\nName=Stil\n[Desktop Entry]\nHidden=true\n", false},
    };
    for (const auto& [lines, starts] : cases) {
        SCOPED_TRACE(lines);
        EXPECT_EQ(LoginItemService::entryStartsApp("[Desktop Entry]\nType=Application\nName=Kavrey\n" + lines), starts);
    }
    // Keys before any group belong to none.
    EXPECT_TRUE(LoginItemService::entryStartsApp("Hidden=true\n[Desktop Entry]\nName=Kavrey\n"));
}

TEST_F(LoginItemServiceTest, TheEntryIsTheUsersAloneAndReplacesWhatStoodAtItsName) {
    const auto autostart = root / "autostart";
    std::filesystem::create_directories(autostart);
    ::chmod(autostart.c_str(), 0777);
    // A link planted at the entry's name: the entry takes its place, the file it led to stays.
    const auto elsewhere = folder.path() / "elsewhere.desktop";
    std::ofstream(elsewhere) << "[Desktop Entry]\nExec=other\n";
    std::filesystem::create_symlink(elsewhere, autostart / "kavrey.desktop");
    LoginItemService service(autostart, "/usr/bin/kavrey", [this](const std::string& line) { logLines.push_back(line); });
    ASSERT_TRUE(service.setEnabled(true));
    struct stat info {};
    ASSERT_EQ(::stat(autostart.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(::lstat((autostart / "kavrey.desktop").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(contents(elsewhere), "[Desktop Entry]\nExec=other\n");
    EXPECT_TRUE(service.isEnabled());
    EXPECT_TRUE(logLines.empty());
}

TEST(DesktopEntryExec, ArgumentsAreQuotedByTheDesktopEntryRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/kavrey", "/usr/bin/kavrey"},
        {"/home/a b/kavrey", "\"/home/a b/kavrey\""},
        {"/tmp/$HOME`x`/k\"q\\", "\"/tmp/\\$HOME\\`x\\`/k\\\"q\\\\\""},
        {"/tmp/100%/kavrey", "/tmp/100%%/kavrey"},
        {"/tmp/it's", "\"/tmp/it's\""},
    };
    for (const auto& [argument, quoted] : cases) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(desktopExecArgument(argument), quoted);
    }
    // In the file the Exec value is a string: its backslashes are escaped once more.
    LoginItemService service("/nonexistent", "/tmp/a\\b c", {});
    EXPECT_NE(service.entryText().find("Exec=\"/tmp/a\\\\\\\\b c\"\n"), std::string::npos);
}

TEST_F(LoginItemServiceTest, AFailedChangeIsReportedAndLoggedOnce) {
    // The autostart folder's place is taken by a file: nothing can be written there.
    std::filesystem::create_directories(root);
    std::ofstream(root / "autostart") << "not a folder";
    LoginItemService service(root / "autostart", "/usr/bin/kavrey",
                             [this](const std::string& line) { logLines.push_back(line); });
    const auto result = service.setEnabled(true);
    ASSERT_FALSE(result);
    EXPECT_FALSE(service.isEnabled());
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0].rfind("[Kavrey] login item change failed: ", 0), 0u);
    EXPECT_NE(logLines[0].size(), std::string("[Kavrey] login item change failed: ").size());
}

}  // namespace
