#include "Kavrel/App/DesktopEntry.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace kavrel::DesktopEntry {

namespace {

/// A quoted argument of an Exec line: '"', '`', '$' and '\' escaped with a backslash, and '%'
/// doubled (field codes are expanded before quotes are read).
QString quotedArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    }
    // Inside a value of a desktop file a backslash is itself escaped.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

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
        .arg(quotedArgument(program), mimeTypes);
}

bool install(const QString& applicationsFolder, const QString& program, const QStringList& schemes) {
    // A line break would end the Exec line early; such a path cannot be named in the entry.
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control) return false;
    }
    const QString text = contents(program, schemes);
    const QString path = QDir(applicationsFolder).filePath(QLatin1String(fileName));
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text.toUtf8()) {
        return true;
    }
    existing.close();
    if (!QDir().mkpath(applicationsFolder)) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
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
