/*
 * Puts together the greeting from a catalogue text chosen by the hour and the first word of the
 * profile's name.
 */
#include "Kavrel/Features/Dashboard/DashboardGreeting.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"

#include <QStringList>

namespace kavrel::DashboardGreeting {

// Each bound belongs to the later part of the day: 11 is morning, 12 afternoon, 18 evening.
std::string_view keyForHour(int hour) {
    if (hour < 12) return "dashboard.greeting_morning";
    if (hour < 18) return "dashboard.greeting_afternoon";
    return "dashboard.greeting_evening";
}

QString firstName(const std::optional<UserProfile>& profile) {
    const QString name = profile && profile->fullName ? QString::fromStdString(*profile->fullName) : QString();
    // Skipping empty parts ignores leading and double spaces, so "  Anna Smit" gives "Anna", and a
    // name of spaces alone falls back like a missing one.
    const QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return QStringLiteral("daar");
    return pieces.front();
}

QString text(int hour, const std::optional<UserProfile>& profile) {
    const QString greeting = KavrelCopy::shared().text(keyForHour(hour));
    // A line separator: the name always stands on the second line.
    return greeting + QLatin1Char(',') + QChar(QChar::LineSeparator) + firstName(profile) + QLatin1Char('.');
}

}  // namespace kavrel::DashboardGreeting
