/*
 * Remembers one answer in three states: nothing kept, a kept failure, or a kept rectangle. keep()
 * stores it with its socket path and time, kept() hands it back while it still holds, and signals
 * from the screen and the application empty it through forget().
 */
#include "Kavrel/Native/ScreenWorkAreaCache.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace kavrel {

ScreenWorkAreaCache& ScreenWorkAreaCache::of(QScreen& screen) {
    // The constructor makes the cache a direct child of the screen, so it is found here again and
    // dies with the screen.
    if (auto* cache = screen.findChild<ScreenWorkAreaCache*>(QString(), Qt::FindDirectChildrenOnly)) return *cache;
    return *new ScreenWorkAreaCache(screen);
}

ScreenWorkAreaCache::ScreenWorkAreaCache(QScreen& screen) : QObject(&screen) {
    connect(&screen, &QScreen::geometryChanged, this, &ScreenWorkAreaCache::forget);
    connect(&screen, &QScreen::availableGeometryChanged, this, &ScreenWorkAreaCache::forget);
    connect(&screen, &QScreen::logicalDotsPerInchChanged, this, &ScreenWorkAreaCache::forget);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Outputs added or taken away move the others' workspaces.
        connect(application, &QGuiApplication::screenAdded, this, &ScreenWorkAreaCache::forget);
        connect(application, &QGuiApplication::screenRemoved, this, &ScreenWorkAreaCache::forget);
    }
}

std::optional<std::optional<QRect>> ScreenWorkAreaCache::kept(const QString& socketPath, Date now) const {
    if (socketPath != socketPath_ || !area_) return std::nullopt;
    // A clock set back counts as the time being up.
    if (!*area_ && (now < keptAt_ || now - keptAt_ >= failureKeptFor)) return std::nullopt;
    // With a limit of 30 s, a failure kept at 100 s is returned until just before 130 s; a
    // rectangle has no time limit.
    return area_;
}

void ScreenWorkAreaCache::keep(const QString& socketPath, std::optional<QRect> area, Date now) {
    socketPath_ = socketPath;
    // An empty `area` still fills the outer optional, which sets a remembered failure apart from
    // nothing kept.
    area_ = area;
    keptAt_ = now;
}

void ScreenWorkAreaCache::forget() { area_.reset(); }

}  // namespace kavrel
