/*
 * Checks the text of a desktop entry and the way it is put on disk, in real temporary folders. The
 * text test looks for exact lines, and the install test takes the same generated text as the
 * expected file content. Modification time, permission bits and link status then show whether an
 * install left the file alone or wrote it anew.
 */
#include "Kavrel/App/DesktopEntry.hpp"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace kavrel;

TEST(DesktopEntry, NamesTheProgramAndTheSchemes) {
    const QString text = DesktopEntry::contents(QStringLiteral("/opt/Kavrey 1/bin/kavrel"),
                                                {QStringLiteral("kavrey"), QStringLiteral("kavrel-mac")});
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/Kavrey 1/bin/kavrel\" %u\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/kavrey;x-scheme-handler/kavrel-mac;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));

    // Characters the desktop would read as quoting, expansion or a field code stay literal.
    const QString odd = DesktopEntry::contents(QStringLiteral("/tmp/a\"b$c`d\\e%f/kavrel"), {QStringLiteral("kavrey")});
    // Two levels of escaping apply: quoting puts a backslash before a quote, dollar, backtick or
    // backslash, and the entry's string value then doubles each backslash. In the file the quote
    // therefore carries two backslashes, the single backslash becomes four, and the percent sign
    // is just doubled.
    EXPECT_TRUE(odd.contains(QStringLiteral("\nExec=\"/tmp/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/kavrel\" %u\n"))) << odd.toStdString();
}

TEST(DesktopEntry, InstallWritesOnlyWhatChanged) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("share/applications"));
    const QString path = folder + QStringLiteral("/kavrey.desktop");
    ASSERT_TRUE(DesktopEntry::install(folder, QStringLiteral("/usr/bin/kavrel"), {QStringLiteral("kavrey")}));
    // The reference for the second, identical install, which must not move this time; a rewrite
    // could, even with equal bytes.
    const auto firstWrite = QFileInfo(path).lastModified();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), DesktopEntry::contents(QStringLiteral("/usr/bin/kavrel"), {QStringLiteral("kavrey")}).toUtf8());
    file.close();

    ASSERT_TRUE(DesktopEntry::install(folder, QStringLiteral("/usr/bin/kavrel"), {QStringLiteral("kavrey")}));
    EXPECT_EQ(QFileInfo(path).lastModified(), firstWrite);

    // A moved program refreshes the entry.
    ASSERT_TRUE(DesktopEntry::install(folder, QStringLiteral("/home/u/kavrel"), {QStringLiteral("kavrey")}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Exec=/home/u/kavrel %u"));
    file.close();

    // A path with a line break cannot be written into the entry.
    EXPECT_FALSE(DesktopEntry::install(folder, QStringLiteral("/tmp/a\nExec=evil"), {QStringLiteral("kavrey")}));
}

TEST(DesktopEntry, NobodyElseCanChangeWhatRunsForTheScheme) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::filesystem::path folder = home.filePath(QStringLiteral("applications")).toStdString();
    const auto file = folder / DesktopEntry::fileName;
    const auto modeOf = [](const std::filesystem::path& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        // lstat describes a link itself and not its target; the mask keeps the nine permission
        // bits.
        return info.st_mode & 0777;
    };
    // Under the loosest umask, into a folder anyone may write in, over a planted link.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    // The link's target lies outside the folder, so its unchanged content below shows that the
    // install replaced the link instead of writing through it.
    const auto planted = folder.parent_path() / "planted.desktop";
    std::ofstream(planted) << "[Desktop Entry]\nExec=/tmp/evil %u\n";
    std::filesystem::create_symlink(planted, file);
    // The umask belongs to the whole process, so it is put back right after the install, before an
    // assertion can leave the test.
    const mode_t previous = ::umask(0);
    const bool installed = DesktopEntry::install(QString::fromStdString(folder.string()), QStringLiteral("/usr/bin/kavrel"),
                                                 {QStringLiteral("kavrey")});
    ::umask(previous);
    ASSERT_TRUE(installed);
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(modeOf(file), 0600u);
    // 022 is the write bits of group and others, which must be gone from the folder that began as
    // 0777.
    EXPECT_EQ(modeOf(folder) & 022, 0u);
    std::ifstream planting(planted);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planting), {}), "[Desktop Entry]\nExec=/tmp/evil %u\n");

    // An entry left writable by others is written again, privately.
    ::chmod(file.c_str(), 0666);
    ASSERT_TRUE(DesktopEntry::install(QString::fromStdString(folder.string()), QStringLiteral("/usr/bin/kavrel"),
                                      {QStringLiteral("kavrey")}));
    EXPECT_EQ(modeOf(file), 0600u);
}
