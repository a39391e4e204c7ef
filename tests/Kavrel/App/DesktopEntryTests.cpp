#include "Kavrel/App/DesktopEntry.hpp"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    EXPECT_TRUE(odd.contains(QStringLiteral("\nExec=\"/tmp/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/kavrel\" %u\n"))) << odd.toStdString();
}

TEST(DesktopEntry, InstallWritesOnlyWhatChanged) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("share/applications"));
    const QString path = folder + QStringLiteral("/kavrey.desktop");
    ASSERT_TRUE(DesktopEntry::install(folder, QStringLiteral("/usr/bin/kavrel"), {QStringLiteral("kavrey")}));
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
    EXPECT_TRUE(file.readAll().contains("Exec=\"/home/u/kavrel\" %u"));
    file.close();

    // A path with a line break cannot be written into the entry.
    EXPECT_FALSE(DesktopEntry::install(folder, QStringLiteral("/tmp/a\nExec=evil"), {QStringLiteral("kavrey")}));
}
