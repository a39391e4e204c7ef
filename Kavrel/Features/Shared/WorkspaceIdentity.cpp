#include "Kavrel/Features/Shared/WorkspaceIdentity.hpp"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace kavrel::WorkspaceIdentity {

namespace {

// The name when it holds more than white space, else the address.
std::optional<QString> source(const std::optional<UserProfile>& profile) {
    if (!profile) return std::nullopt;
    if (profile->fullName) {
        const QString name = QString::fromStdString(*profile->fullName);
        if (!name.trimmed().isEmpty()) return name;
    }
    return QString::fromStdString(profile->email);
}

}  // namespace

QString displayName(const std::optional<UserProfile>& profile, const QString& fallback) {
    const auto text = source(profile);
    if (!text || text->trimmed().isEmpty()) return fallback;
    return *text;
}

QString initials(const std::optional<UserProfile>& profile) {
    const QString text = source(profile).value_or(QStringLiteral("K"));
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 2) return text.trimmed();
    // The first character of each of the first two words, whole: an accent or a character
    // outside the basic plane is never cut in two.
    auto firstCharacter = [](const QString& word) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = finder.toNextBoundary();
        return word.left(end < 0 ? word.size() : end);
    };
    return firstCharacter(pieces[0]) + firstCharacter(pieces[1]);
}

}  // namespace kavrel::WorkspaceIdentity
