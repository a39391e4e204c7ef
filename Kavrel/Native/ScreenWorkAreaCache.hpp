#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <QObject>
#include <QRect>
#include <QString>

#include <chrono>
#include <optional>

class QScreen;

namespace kavrel {

/// The window manager's answer on one screen's usable area, kept on the screen (as its child)
/// until the screen changes: its place, size or scale, or the screens around it (one added or
/// removed). The window manager is then asked once per change, not once per panel shown. A
/// failed, late or unusable answer is kept only for `failureKeptFor`: one slow moment of the
/// window manager must not cost the rest of the session its bar.
class ScreenWorkAreaCache final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds failureKeptFor{30};

    /// The cache of `screen`, made on first use.
    static ScreenWorkAreaCache& of(QScreen& screen);

    /// What the window manager at `socketPath` answered since the last change: the area, or none
    /// when it answered nothing usable (for `failureKeptFor` after `now`'s answer); nothing kept
    /// when it is to be asked.
    std::optional<std::optional<QRect>> kept(const QString& socketPath, Date now) const;
    void keep(const QString& socketPath, std::optional<QRect> area, Date now);

private:
    explicit ScreenWorkAreaCache(QScreen& screen);
    void forget();

    QString socketPath_;
    std::optional<std::optional<QRect>> area_;
    Date keptAt_{};
};

}  // namespace kavrel
