#include "Kavrel/Native/ScreenWorkArea.hpp"

#include "Kavrel/Native/ScreenWorkAreaCache.hpp"
#include "Kavrel/Native/WindowManagerIpc.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <cmath>
#include <cstdint>

namespace kavrel {

namespace {

/// A rectangle in the window manager's pixels, as wide as its answer may be: sums and
/// differences of its numbers never overflow.
struct WorkspacePixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    std::int64_t right() const { return x + width; }  // one past the last pixel
    std::int64_t bottom() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(const WorkspacePixelRect& other) const {
        return other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
    }
    bool operator==(const WorkspacePixelRect&) const = default;
};

/// Whole numbers the window manager may send; far beyond any screen, yet safe to add.
constexpr double largestWorkspaceNumber = double(std::int64_t(1) << 40);

std::optional<WorkspacePixelRect> workspacePixelRectOf(const QJsonValue& value) {
    const QJsonObject rect = value.toObject();
    std::int64_t numbers[4] = {};
    int index = 0;
    for (const char* key : {"x", "y", "width", "height"}) {
        const QJsonValue number = rect.value(QLatin1String(key));
        if (!number.isDouble()) return std::nullopt;
        const double read = number.toDouble();
        if (!std::isfinite(read) || std::fabs(read) > largestWorkspaceNumber || read != std::trunc(read)) return std::nullopt;
        numbers[index++] = std::int64_t(read);
    }
    return WorkspacePixelRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::optional<QJsonArray> workspaceArrayOf(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    return document.array();
}

struct WorkspaceOutput {
    QString name;
    WorkspacePixelRect rect;
};

}  // namespace

std::optional<QRect> ScreenWorkArea::fromWorkspaces(const QRect& geometry, double pixelRatio, const QString& screenName,
                                                    const QByteArray& outputs, const QByteArray& workspaces) {
    const auto outputList = workspaceArrayOf(outputs);
    const auto workspaceList = workspaceArrayOf(workspaces);
    if (!outputList || !workspaceList || !(pixelRatio > 0) || geometry.isEmpty()) return std::nullopt;

    // The window manager speaks the window system's pixels; Qt keeps the screen's origin in
    // them and scales its size.
    const WorkspacePixelRect native{geometry.x(), geometry.y(), std::llround(geometry.width() * pixelRatio),
                                    std::llround(geometry.height() * pixelRatio)};
    std::vector<WorkspaceOutput> active;
    for (const QJsonValue& value : *outputList) {
        const QJsonObject output = value.toObject();
        const auto rect = workspacePixelRectOf(output.value(QLatin1String("rect")));
        if (!output.value(QLatin1String("active")).toBool() || !rect || rect->isEmpty()) continue;
        active.push_back({output.value(QLatin1String("name")).toString(), *rect});
    }
    const WorkspaceOutput* chosen = nullptr;
    for (const WorkspaceOutput& output : active) {
        if (output.rect == native) chosen = &output;
    }
    for (const WorkspaceOutput& output : active) {
        if (!chosen && !screenName.isEmpty() && output.name == screenName) chosen = &output;
    }
    if (!chosen && active.size() == 1) chosen = &active.front();
    if (!chosen) return std::nullopt;

    for (const QJsonValue& value : *workspaceList) {
        const QJsonObject workspace = value.toObject();
        if (workspace.value(QLatin1String("output")).toString() != chosen->name ||
            !workspace.value(QLatin1String("visible")).toBool()) {
            continue;
        }
        const auto rect = workspacePixelRectOf(workspace.value(QLatin1String("rect")));
        if (!rect || rect->isEmpty() || !chosen->rect.contains(*rect)) return std::nullopt;
        // What the bars take at each edge of the output, taken from the same edges of the screen.
        const auto points = [pixelRatio](std::int64_t pixels) { return std::llround(double(pixels) / pixelRatio); };
        const std::int64_t left = std::int64_t(geometry.x()) + points(rect->x - chosen->rect.x);
        const std::int64_t top = std::int64_t(geometry.y()) + points(rect->y - chosen->rect.y);
        const std::int64_t right = std::int64_t(geometry.x()) + geometry.width() - points(chosen->rect.right() - rect->right());
        const std::int64_t bottom =
            std::int64_t(geometry.y()) + geometry.height() - points(chosen->rect.bottom() - rect->bottom());
        // An output larger than the screen can leave nothing of it: that answer is not this
        // screen's.
        if (right <= left || bottom <= top) return std::nullopt;
        return QRect(int(left), int(top), int(right - left), int(bottom - top));
    }
    return std::nullopt;
}

QRect ScreenWorkArea::of(QScreen& screen, const DesktopSession::Lookup& environment, const Clock& clock) {
    const QRect available = screen.availableGeometry();
    if (available != screen.geometry()) return available;
    const auto ipc = WindowManagerIpc::ofSession(environment);
    if (!ipc) return available;
    // Asked once per change of the screens: a window manager that does not answer costs its
    // wait once in a while, not at every panel.
    ScreenWorkAreaCache& cache = ScreenWorkAreaCache::of(screen);
    if (const auto kept = cache.kept(ipc->socketPath(), clock.now())) return kept->value_or(available);
    std::optional<QRect> area;
    if (const auto answers = ipc->ask({WindowManagerIpc::Request::outputs, WindowManagerIpc::Request::workspaces})) {
        area = fromWorkspaces(screen.geometry(), screen.devicePixelRatio(), screen.name(), (*answers)[0], (*answers)[1]);
    }
    cache.keep(ipc->socketPath(), area, clock.now());
    return area.value_or(available);
}

QRect ScreenWorkArea::of(QScreen& screen) { return of(screen, DesktopSession::processEnvironment()); }

}  // namespace kavrel
