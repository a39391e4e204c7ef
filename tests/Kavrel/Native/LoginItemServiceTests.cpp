#include "Kavrel/Native/DesktopEntryExec.hpp"
#include "Kavrel/Native/LoginItemService.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
        EXPECT_EQ(LoginItemService::entryStartsApp(
                      "[Desktop Entry]\nType=Application\nName=Kavrey\nExec=/usr/bin/kavrey\n" + lines, "/usr/bin/kavrey"),
                  starts);
    }
    // Keys before any group belong to none.
    EXPECT_TRUE(LoginItemService::entryStartsApp("Hidden=true\n[Desktop Entry]\nName=Kavrey\nExec=/usr/bin/kavrey\n",
                                                 "/usr/bin/kavrey"));
}

// The entry counts only when it starts this very program, however its Exec line is quoted.
TEST(LoginItemEntry, OnlyAnEntryThatRunsThisProgramStartsIt) {
    const std::string program = "/opt/Kavrey App/bin/kavrey";
    const std::pair<std::string, bool> cases[] = {
        {"Exec=\"/opt/Kavrey App/bin/kavrey\"\n", true},
        {"Exec=\"/opt/Kavrey App/bin/kavrey\" --hidden\n", true},
        {"Exec = \"/opt/Kavrey\\sApp/bin/kavrey\"\n", true},
        {"Exec=/opt/Kavrey App/bin/kavrey\n", false},  // unquoted: runs "/opt/Kavrey" with arguments
        {"Exec=\"/opt/Kavrey App/bin/kavrey-other\"\n", false},
        {"Exec=/usr/bin/other-app\n", false},
        {"Exec=\"/opt/Kavrey App/bin/kavrey\n", false},  // an unfinished quote
        {"Exec=\n", false},
        {"Name=Kavrey\n", false},  // no Exec at all
        {"Exec=\"/opt/Kavrey App/bin/kavrey\"\nExec=/usr/bin/other-app\n", false},  // the later line wins
        {"[Desktop Action Other]\nExec=\"/opt/Kavrey App/bin/kavrey\"\n", false},
    };
    for (const auto& [lines, starts] : cases) {
        SCOPED_TRACE(lines);
        EXPECT_EQ(LoginItemService::entryStartsApp("[Desktop Entry]\nType=Application\n" + lines, program), starts);
    }
    // What this app writes, for every path the quoting knows, reads back as the same program.
    for (const char* path : {"/usr/bin/kavrey", "/home/a b/kavrey", "/tmp/$HOME`x`/k\"q\\", "/tmp/100%/kavrey",
                             "/tmp/it's", "/tmp/a\\b c"}) {
        SCOPED_TRACE(path);
        LoginItemService service("/nonexistent", path, {});
        EXPECT_TRUE(LoginItemService::entryStartsApp(service.entryText(), path));
        EXPECT_EQ(desktopExecProgramOf(desktopExecProgram(path)), std::optional<std::string>(path));
    }
}

// Whatever stands at the entry's name is read only when it is a small regular file of the
// user's own: never through a link, never waiting on a pipe, never a large file read whole. The
// switch shows "on" only for an entry that starts this program.
TEST_F(LoginItemServiceTest, TheSwitchShowsOnOnlyForThisProgramsOwnEntry) {
    const auto autostart = root / "autostart";
    const std::filesystem::path program = "/usr/bin/kavrey";
    LoginItemService service(autostart, program, [this](const std::string& line) { logLines.push_back(line); });
    const auto entry = service.entryPath();
    const std::string ours = service.entryText();
    const auto elsewhere = folder.path() / "elsewhere.desktop";
    std::ofstream(elsewhere) << ours;
    struct Case {
        const char* name;
        std::function<void()> place;
        bool on;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"this program's entry", [&] { std::ofstream(entry) << ours; }, true},
        {"another program's entry", [&] { std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n"; },
         false},
        {"an empty file", [&] { std::ofstream{entry}; }, false},
        {"a folder", [&] { std::filesystem::create_directory(entry); }, false},
        {"a link to an entry elsewhere", [&] { std::filesystem::create_symlink(elsewhere, entry); }, false},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }, false},
        {"a large file that starts as an entry",
         [&] {
             std::ofstream(entry) << ours;
             std::filesystem::resize_file(entry, std::uintmax_t(1) << 30);  // sparse: takes no disk
         },
         false},
        {"an entry just within the size", [&] {
             std::ofstream(entry) << ours << std::string(LoginItemService::maxEntryBytes - ours.size(), '#');
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(autostart);
        std::filesystem::create_directories(autostart);
        c.place();
        EXPECT_EQ(service.isEnabled(), c.on);
        // Whatever stood there, switching on puts this program's entry in its place, or says why not.
        const auto changed = service.setEnabled(true);
        EXPECT_EQ(service.isEnabled(), changed.has_value());
    }
    EXPECT_EQ(contents(elsewhere), ours) << "the file a link led to is left alone";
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
