#include "Kavrel/Native/ScreenWorkArea.hpp"

#include "Kavrel/Native/WindowManagerIpc.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <cmath>

namespace kavrel {

namespace {

std::optional<QRect> rectOf(const QJsonValue& value) {
    const QJsonObject rect = value.toObject();
    for (const char* key : {"x", "y", "width", "height"}) {
        if (!rect.value(QLatin1String(key)).isDouble()) return std::nullopt;
    }
    return QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                 rect.value(QLatin1String("width")).toInt(), rect.value(QLatin1String("height")).toInt());
}

std::optional<QJsonArray> arrayOf(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    return document.array();
}

struct Output {
    QString name;
    QRect rect;
};

}  // namespace

std::optional<QRect> ScreenWorkArea::fromWorkspaces(const QRect& geometry, double pixelRatio, const QString& screenName,
                                                    const QByteArray& outputs, const QByteArray& workspaces) {
    const auto outputList = arrayOf(outputs);
    const auto workspaceList = arrayOf(workspaces);
    if (!outputList || !workspaceList || pixelRatio <= 0) return std::nullopt;

    // The window manager speaks the window system's pixels; Qt keeps the screen's origin in
    // them and scales its size.
    const QRect native(geometry.topLeft(), QSize(int(std::lround(geometry.width() * pixelRatio)),
                                                 int(std::lround(geometry.height() * pixelRatio))));
    std::vector<Output> active;
    for (const QJsonValue& value : *outputList) {
        const QJsonObject output = value.toObject();
        const auto rect = rectOf(output.value(QLatin1String("rect")));
        if (!output.value(QLatin1String("active")).toBool() || !rect) continue;
        active.push_back({output.value(QLatin1String("name")).toString(), *rect});
    }
    const Output* chosen = nullptr;
    for (const Output& output : active) {
        if (output.rect == native) chosen = &output;
    }
    for (const Output& output : active) {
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
        const auto rect = rectOf(workspace.value(QLatin1String("rect")));
        if (!rect || !chosen->rect.contains(*rect) || rect->isEmpty()) return std::nullopt;
        const auto points = [pixelRatio](int pixels) { return int(std::lround(pixels / pixelRatio)); };
        return geometry.adjusted(points(rect->left() - chosen->rect.left()), points(rect->top() - chosen->rect.top()),
                                 -points(chosen->rect.right() - rect->right()),
                                 -points(chosen->rect.bottom() - rect->bottom()));
    }
    return std::nullopt;
}

QRect ScreenWorkArea::of(const QScreen& screen, const DesktopSession::Lookup& environment) {
    const QRect available = screen.availableGeometry();
    if (available != screen.geometry()) return available;
    const auto ipc = WindowManagerIpc::ofSession(environment);
    if (!ipc) return available;
    const auto outputs = ipc->ask(WindowManagerIpc::Request::outputs);
    const auto workspaces = outputs ? ipc->ask(WindowManagerIpc::Request::workspaces) : std::nullopt;
    if (!workspaces) return available;
    return fromWorkspaces(screen.geometry(), screen.devicePixelRatio(), screen.name(), *outputs, *workspaces)
        .value_or(available);
}

QRect ScreenWorkArea::of(const QScreen& screen) { return of(screen, DesktopSession::processEnvironment()); }

}  // namespace kavrel
