#include "Kavrel/Native/DesktopEntryExec.hpp"
#include "Kavrel/Native/LoginItemService.hpp"
#include "tests/support/TemporaryFolder.hpp"
#include "tests/support/TestRequirement.hpp"

#include <QByteArray>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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
        {"Exec=\"/opt/Kavrey App/bin/kavrey\" %u\n", true},  // an address's field code: empty at login
        {"Exec=\"/opt/Kavrey App/bin/kavrey\" %F %U\n", true},
        {"Exec=\"/opt/Kavrey App/bin/kavrey\" --hidden\n", false},  // options of someone else's
        {"Exec=\"/opt/Kavrey App/bin/kavrey\" -platformpluginpath /tmp/plugins\n", false},
        {"Exec=\"/opt/Kavrey App/bin/kavrey\" %i\n", false},  // the icon's option
        {"Exec=\"/opt/Kavrey App/bin/kavrey\" \"%u\"\n", false},
        {"Exec=\"/opt/Kavrey App/bin/kavrey\"-x\n", false},  // text right after the quote
        {"Exec=\"/opt/Kavrey App/bin/kavrey\"\"\"\n", false},
        {"Exec=/opt/Kavrey\" App/bin/kavrey\"\n", false},  // a quote opened inside an argument
        {"Exec = \"/opt/Kavrey\\sApp/bin/kavrey\"\n", true},
        {"Exec=/opt/Kavrey App/bin/kavrey\n", false},  // unquoted: runs "/opt/Kavrey" with arguments
        {"Exec=\"/opt/Kavrey App/bin/kavrey-other\"\n", false},
        {"Exec=/usr/bin/other-app\n", false},
        {"Exec=\"/opt/Kavrey App/bin/kavrey\n", false},  // an unfinished quote
        {"Exec=\n", false},
        {"Name=Kavrey\n", false},  // no Exec at all
        {"Exec=\"/opt/Kavrey App/bin/kavrey\"\nExec=/usr/bin/other-app\n", false},  // the later line wins
        {"[Desktop Action Other]\nExec=\"/opt/Kavrey App/bin/kavrey\"\n", false},
        // `env` with variables runs the program after them.
        {"Exec=env LANG=nl_NL.UTF-8 \"/opt/Kavrey App/bin/kavrey\"\n", true},
        {"Exec=/usr/bin/env LANG=nl_NL.UTF-8 QT_SCALE_FACTOR=1.5 \"/opt/Kavrey App/bin/kavrey\" %u\n", true},
        {"Exec=env \"/opt/Kavrey App/bin/kavrey\"\n", true},
        {"Exec=env \"GREETING=hallo wereld\" \"/opt/Kavrey App/bin/kavrey\"\n", true},
        {"Exec=env LANG=nl_NL.UTF-8\n", false},  // runs nothing
        {"Exec=env LANG=nl_NL.UTF-8 /usr/bin/other-app \"/opt/Kavrey App/bin/kavrey\"\n", false},
        {"Exec=env LANG=nl_NL.UTF-8 \"/opt/Kavrey App/bin/kavrey\" --hidden\n", false},
        {"Exec=env -i \"/opt/Kavrey App/bin/kavrey\"\n", false},  // an option of env's: no display at all
        {"Exec=env %u \"/opt/Kavrey App/bin/kavrey\"\n", false},
        {"Exec=/opt/tools/env LANG=nl \"/opt/Kavrey App/bin/kavrey\"\n", false},  // another program of that name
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

// Whatever stands at the entry's name is read only when it is (or a link at the name leads to) a
// small regular file of the user's own: never waiting on a pipe, never a large file read whole.
// The switch shows "on" only for an entry that starts this program.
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
        {"a link to an entry of the user's elsewhere", [&] { std::filesystem::create_symlink(elsewhere, entry); }, true},
        {"a link to nothing", [&] { std::filesystem::create_symlink(folder.path() / "gone.desktop", entry); }, false},
        {"a link to a pipe",
         [&] {
             ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
             std::filesystem::create_symlink(folder.path() / "pipe", entry);
         },
         false},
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
        std::filesystem::remove(folder.path() / "pipe");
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

// Where the desktop would not run the entry, it starts nothing: shown only on other desktops,
// hidden on this one, or with a TryExec program that is not there.
TEST(LoginItemEntry, AnEntryCountsOnlyWhereTheDesktopRunsIt) {
    const std::string entry = "[Desktop Entry]\nType=Application\nExec=/usr/bin/kavrey\n";
    const auto desktopOf = [](std::vector<std::string> names) {
        return LoginItemService::Desktop{std::move(names), [](const std::string& program) {
                                             return program == "/usr/bin/kavrey" || program == "kavrey";
                                         }};
    };
    struct Case {
        const char* name;
        std::string lines;
        std::vector<std::string> desktop;
        bool starts;
    };
    const Case cases[] = {
        {"shown only on this desktop", "OnlyShowIn=GNOME;XFCE;\n", {"XFCE"}, true},
        {"shown only on one of this desktop's names", "OnlyShowIn=GNOME\n", {"ubuntu", "GNOME"}, true},
        {"shown only on other desktops", "OnlyShowIn=GNOME;KDE;\n", {"XFCE"}, false},
        {"shown only somewhere, on an unnamed desktop", "OnlyShowIn=GNOME;\n", {}, false},
        {"names compared in their own case", "OnlyShowIn=xfce;\n", {"XFCE"}, false},
        {"hidden on this desktop", "NotShowIn=KDE;XFCE\n", {"XFCE"}, false},
        {"hidden on other desktops", "NotShowIn=KDE;\n", {"XFCE"}, true},
        {"hidden somewhere, on an unnamed desktop", "NotShowIn=KDE;\n", {}, true},
        {"a TryExec program found by its path", "TryExec=/usr/bin/kavrey\n", {}, true},
        {"a TryExec program found on the path", "TryExec=kavrey\n", {}, true},
        {"a TryExec program that is not there", "TryExec=/opt/gone/kavrey\n", {}, false},
        {"Hidden in the entry", "Hidden=true\n", {"XFCE"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoginItemService::entryStartsApp(entry + c.lines, "/usr/bin/kavrey", desktopOf(c.desktop)), c.starts);
    }
    // The session's own: `XDG_CURRENT_DESKTOP` split at ":", programs looked for on the disk.
    const QByteArray before = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    const auto current = LoginItemService::Desktop::current();
    EXPECT_EQ(current.names, (std::vector<std::string>{"ubuntu", "GNOME"}));
    EXPECT_TRUE(current.hasProgram("sh"));
    EXPECT_TRUE(current.hasProgram("/bin/sh"));
    EXPECT_FALSE(current.hasProgram("/nonexistent/sh"));
    test::TemporaryFolder files;
    std::ofstream(files.path() / "notes") << "not a program\n";
    std::filesystem::permissions(files.path() / "notes", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(current.hasProgram((files.path() / "notes").string()));  // there, but no program
    EXPECT_FALSE(current.hasProgram(files.path().string()));              // a folder
    if (before.isNull()) {
        qunsetenv("XDG_CURRENT_DESKTOP");
    } else {
        qputenv("XDG_CURRENT_DESKTOP", before);
    }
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

// Switching off takes away only what stands at the entry's name in the user's own folder: the
// user's file, or a link (never what it leads to); through a linked folder nothing is removed.
TEST_F(LoginItemServiceTest, SwitchingOffRemovesOnlyTheAppsOwnEntry) {
    const auto autostart = root / "autostart";
    const auto elsewhere = folder.path() / "elsewhere";
    const auto target = folder.path() / "target.desktop";
    struct Case {
        const char* name;
        std::function<void()> place;
        bool removed;  // else refused, with a line in the log
        std::filesystem::path stays;  // left as it was, if any
    };
    const Case cases[] = {
        {"the entry", [&] { std::ofstream(autostart / "kavrey.desktop") << "[Desktop Entry]\n"; }, true, {}},
        {"nothing", [] {}, true, {}},
        {"a link to an entry elsewhere",
         [&] {
             std::ofstream(target) << "[Desktop Entry]\n";
             std::filesystem::create_symlink(target, autostart / "kavrey.desktop");
         },
         true, target},
        {"a folder at the name", [&] { std::filesystem::create_directory(autostart / "kavrey.desktop"); }, false,
         autostart / "kavrey.desktop"},
        {"the autostart folder a link to something not a folder",
         [&] {
             std::filesystem::remove_all(autostart);
             std::ofstream(target) << "[Desktop Entry]\n";
             std::filesystem::create_symlink(target, autostart);
         },
         true, target},  // no entry can stand there: nothing to remove
        {"the autostart folder a link, with nothing in it",
         [&] {
             std::filesystem::remove_all(autostart);
             std::filesystem::create_directories(elsewhere);
             std::filesystem::create_directory_symlink(elsewhere, autostart);
         },
         true, {}},
        {"the autostart folder a link that leads nowhere",
         [&] {
             std::filesystem::remove_all(autostart);
             std::filesystem::create_directory_symlink(elsewhere, autostart);
         },
         true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(autostart);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::remove(target);
        std::filesystem::create_directories(autostart);
        logLines.clear();
        c.place();
        LoginItemService service(autostart, "/usr/bin/kavrey", [this](const std::string& line) { logLines.push_back(line); });
        EXPECT_EQ(service.setEnabled(false).has_value(), c.removed);
        EXPECT_EQ(logLines.size(), c.removed ? 0u : 1u);
        if (c.removed) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(autostart / "kavrey.desktop")));
        }
        if (!c.stays.empty()) {
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(c.stays)));
        }
    }
}

// An entry the user wrote that starts this program (here through `env` with a variable) shows
// "on", and switching on leaves it as the user wrote it.
TEST_F(LoginItemServiceTest, SwitchingOnKeepsTheUsersOwnEntryThatStartsThisProgram) {
    const auto autostart = root / "autostart";
    std::filesystem::create_directories(autostart);
    const std::string users = "[Desktop Entry]\nType=Application\nName=Kavrey (Nederlands)\n"
                              "Exec=env LANG=nl_NL.UTF-8 /usr/bin/kavrey\n";
    std::ofstream(autostart / "kavrey.desktop") << users;
    LoginItemService service(autostart, "/usr/bin/kavrey", [this](const std::string& line) { logLines.push_back(line); });
    EXPECT_TRUE(service.isEnabled());
    ASSERT_TRUE(service.setEnabled(true));
    EXPECT_EQ(contents(autostart / "kavrey.desktop"), users);
    EXPECT_TRUE(service.isEnabled());
    ASSERT_TRUE(service.setEnabled(false));
    EXPECT_FALSE(service.isEnabled());
    EXPECT_TRUE(logLines.empty());
}

// With the autostart folder a link of the user's to a folder of theirs (a dotfile manager's),
// both directions work in the folder it leads to and the link stays; where the switch cannot
// change, the refusal says why, with the place it is about.
TEST_F(LoginItemServiceTest, AnAutostartFolderLinkedToAFolderOfTheUsersIsFollowed) {
    using Reason = LoginItemRefusal::Reason;
    const auto autostart = root / "autostart";
    const auto dotfiles = folder.path() / "dotfiles" / "autostart";
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(dotfiles);
    std::filesystem::create_directory_symlink(dotfiles, autostart);
    LoginItemService service(autostart, "/usr/bin/kavrey", [this](const std::string& line) { logLines.push_back(line); });

    ASSERT_TRUE(service.setEnabled(true));
    EXPECT_TRUE(service.isEnabled());
    EXPECT_TRUE(std::filesystem::is_symlink(autostart));
    EXPECT_EQ(contents(dotfiles / "kavrey.desktop"), service.entryText());
    ASSERT_TRUE(service.setEnabled(false));
    EXPECT_FALSE(service.isEnabled());
    EXPECT_FALSE(std::filesystem::exists(dotfiles / "kavrey.desktop"));
    EXPECT_TRUE(std::filesystem::is_symlink(autostart));
    EXPECT_TRUE(logLines.empty());

    struct Case {
        const char* name;
        std::function<void()> place;
        bool enabling;
        Reason reason;
        std::filesystem::path about;
    };
    const auto file = folder.path() / "notes.txt";
    const Case cases[] = {
        {"a link to a file", [&] { std::ofstream(file) << "notes"; std::filesystem::create_symlink(file, autostart); }, true,
         Reason::folderNotUsable, file},
        {"a link that leads nowhere", [&] { std::filesystem::create_directory_symlink(folder.path() / "gone", autostart); }, true,
         Reason::folderNotUsable, autostart},
        {"a file in the folder's place", [&] { std::ofstream(autostart) << "not a folder"; }, true, Reason::folderNotUsable,
         autostart},
        {"a folder at the entry's name, through the link",
         [&] {
             std::filesystem::create_directories(dotfiles / "kavrey.desktop" / "inside");
             std::filesystem::create_directory_symlink(dotfiles, autostart);
         },
         true, Reason::entryNotOurs, dotfiles / "kavrey.desktop"},
        {"a folder at the entry's name, switching off",
         [&] {
             std::filesystem::create_directories(dotfiles / "kavrey.desktop");
             std::filesystem::create_directory_symlink(dotfiles, autostart);
         },
         false, Reason::entryNotOurs, dotfiles / "kavrey.desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(autostart);
        std::filesystem::remove_all(dotfiles);
        std::filesystem::remove(file);
        std::filesystem::create_directories(dotfiles);
        logLines.clear();
        c.place();
        const auto changed = service.setEnabled(c.enabling);
        ASSERT_FALSE(changed);
        EXPECT_EQ(changed.error().reason, c.reason);
        EXPECT_EQ(changed.error().path, c.about);
        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_NE(logLines[0].find(c.about.string()), std::string::npos) << logLines[0];
    }
}

TEST_F(LoginItemServiceTest, SwitchingOffLeavesWhatIsAnotherUsersAlone) {
    KAVREL_TEST_NEEDS(::geteuid() == 0, "a file of another user needs root");
    const auto autostart = root / "autostart";
    LoginItemService service(autostart, "/usr/bin/kavrey", [this](const std::string& line) { logLines.push_back(line); });
    // Another user's file in the user's folder, and the user's file in another user's folder.
    for (const bool folderOfAnother : {false, true}) {
        SCOPED_TRACE(folderOfAnother ? "in another user's folder" : "another user's file");
        std::filesystem::remove_all(autostart);
        std::filesystem::create_directories(autostart);
        std::ofstream(autostart / "kavrey.desktop") << service.entryText();
        ASSERT_EQ(::chown((folderOfAnother ? autostart : autostart / "kavrey.desktop").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(service.setEnabled(false).has_value());
        EXPECT_TRUE(std::filesystem::exists(autostart / "kavrey.desktop"));
    }
    EXPECT_EQ(logLines.size(), 2u);

    // A link in the autostart folder's place is followed only when it and the folder it leads
    // to are the user's.
    const auto elsewhere = folder.path() / "elsewhere";
    for (const bool linkOfAnother : {false, true}) {
        SCOPED_TRACE(linkOfAnother ? "a link of another user" : "a link to another user's folder");
        std::filesystem::remove_all(autostart);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(elsewhere);
        const std::string other = "[Desktop Entry]\nExec=/usr/bin/other\n";
        std::ofstream(elsewhere / "kavrey.desktop") << other;
        std::filesystem::create_directory_symlink(elsewhere, autostart);
        if (linkOfAnother) {
            ASSERT_EQ(::lchown(autostart.c_str(), 65534, 65534), 0);
        } else {
            ASSERT_EQ(::chown(elsewhere.c_str(), 65534, 65534), 0);
        }
        for (const bool enabling : {false, true}) {
            const auto changed = service.setEnabled(enabling);
            ASSERT_FALSE(changed);
            EXPECT_EQ(changed.error().reason, LoginItemRefusal::Reason::folderNotUsable);
        }
        EXPECT_EQ(contents(elsewhere / "kavrey.desktop"), other);
    }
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
