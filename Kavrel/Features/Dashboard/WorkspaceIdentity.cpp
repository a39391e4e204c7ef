/*
 * Picks the text that names the user and shapes it into a label or a short badge. Both public
 * functions start from the one helper, so the label and the badge rest on the same choice between
 * name and address.
 */
#include "Kavrel/Features/Dashboard/WorkspaceIdentity.hpp"

#include <QStringList>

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
    QString result;
    // Only the plain space separates words, and runs of it count once: "Mary Ann Smith" gives
    // "MA", while the single word "Mary" takes the other branch and also gives "MA".
    if (pieces.size() >= 2) {
        result = pieces[0].left(1) + pieces[1].left(1);
    } else {
        result = text.trimmed().left(2);
    }
    return result.toUpper();
}

}  // namespace kavrel::WorkspaceIdentity
