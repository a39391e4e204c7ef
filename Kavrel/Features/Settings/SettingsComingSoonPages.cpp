/*
 * Fills the shared ComingSoonView with the texts and icon of two announced features. Each function
 * returns a new page with its own object name, and neither keeps any state. The page belongs to
 * the given parent; without one, the caller has to take ownership.
 */
#include "Kavrel/Features/Settings/SettingsComingSoonPages.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/ComingSoonView.hpp"

namespace kavrel::SettingsComingSoonPages {

// The leading empty string is passed on as it is, and the braces hold the three points this page
// lists.
QWidget* calendar(QWidget* parent) {
    const auto& copy = KavrelCopy::shared();
    auto* page = new ComingSoonView(QString(), copy.text("mac.cal_soon_title"), copy.text("settings.soon_badge"),
                                    copy.text("mac.cal_body"),
                                    {copy.text("mac.cal_names"), copy.text("mac.cal_reminder"),
                                     copy.text("mac.cal_participants")},
                                    Lucide::calendar, parent);
    page->setObjectName(QStringLiteral("calendarComingSoonView"));
    return page;
}

// Takes its title from the settings copy and lists four points, with the badge text shared with
// the calendar page.
QWidget* connectors(QWidget* parent) {
    const auto& copy = KavrelCopy::shared();
    auto* page = new ComingSoonView(QString(), copy.text("mac.settings_connectors"), copy.text("settings.soon_badge"),
                                    copy.text("mac.conn_body"),
                                    {copy.text("mac.conn_chat"), copy.text("mac.conn_crm"), copy.text("mac.conn_docs"),
                                     copy.text("mac.conn_tasks")},
                                    Lucide::puzzle, parent);
    page->setObjectName(QStringLiteral("connectorsComingSoonView"));
    return page;
}

}  // namespace kavrel::SettingsComingSoonPages
