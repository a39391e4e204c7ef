#include "Kavrel/App/DesktopEntry.hpp"

#include "Kavrel/Native/DesktopEntryExec.hpp"

#include "KavrelCore/Support/AtomicFile.hpp"
#include "KavrelCore/Support/PrivateFolder.hpp"

#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::DesktopEntry {

QString contents(const QString& program, const QStringList& schemes) {
    QString mimeTypes;
    for (const QString& scheme : schemes) mimeTypes += QStringLiteral("x-scheme-handler/") + scheme + QLatin1Char(';');
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kavrey\n"
                          "Comment=Meeting recorder\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "Categories=AudioVideo;Audio;Office;\n"
                          "MimeType=%2\n"
                          "StartupNotify=true\n")
        .arg(QString::fromStdString(desktopExecProgram(program.toStdString())), mimeTypes);
}

bool install(const QString& applicationsFolder, const QString& program, const QStringList& schemes) {
    // A line break would end the Exec line early; such a path cannot be named in the entry.
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control) return false;
    }
    const QByteArray bytes = contents(program, schemes).toUtf8();
    // The entry decides what runs for a kavrey:// address: nobody else may change it. Its folder
    // lets nobody else write, and the file is written in one piece with mode 0600, replacing
    // whatever stood at its name (a link is not followed).
    const std::filesystem::path folder = applicationsFolder.toStdString();
    if (!PrivateFolder::secureShared(folder)) return false;
    const auto file = folder / fileName;
    struct stat info {};
    if (const auto existing = PrivateFolder::readFile(file);
        existing && ::lstat(file.c_str(), &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0 &&
        QByteArray(reinterpret_cast<const char*>(existing->data()), static_cast<qsizetype>(existing->size())) == bytes) {
        return true;
    }
    if (!AtomicFile::writeIntoFolder(file,
                                     std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                               static_cast<std::size_t>(bytes.size())))) {
        return false;
    }
    // The desktop reads scheme handlers from its cache of the folder; refresh it when the
    // tool is there (desktop-file-utils), without waiting for it.
    const QString refresh = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!refresh.isEmpty()) {
        QProcess::startDetached(refresh, {applicationsFolder});
    }
    return true;
}

QString defaultApplicationsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

}  // namespace kavrel::DesktopEntry
