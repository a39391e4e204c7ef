#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QScreen;

namespace kavrel {

/// The window manager's answer on one screen's usable area, kept on the screen (as its child)
/// until the screen changes: its place, size or scale, or the screens around it (one added or
/// removed). The window manager is then asked once per change, not once per panel shown.
class ScreenWorkAreaCache final : public QObject {
    Q_OBJECT
public:
    /// The cache of `screen`, made on first use.
    static ScreenWorkAreaCache& of(QScreen& screen);

    /// What the window manager at `socketPath` answered since the last change: the area, or none
    /// when it answered nothing usable; nothing kept when it was not asked yet.
    std::optional<std::optional<QRect>> kept(const QString& socketPath) const;
    void keep(const QString& socketPath, std::optional<QRect> area);

private:
    explicit ScreenWorkAreaCache(QScreen& screen);
    void forget();

    QString socketPath_;
    std::optional<std::optional<QRect>> area_;
};

}  // namespace kavrel
