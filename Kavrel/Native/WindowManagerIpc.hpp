#pragma once

#include "Kavrel/Native/DesktopSession.hpp"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kavrel {

/// Asks sway or i3 over its IPC socket: one request, one answer, each the magic "i3-ipc", a
/// 32-bit payload length and a 32-bit type in the machine's byte order, then the JSON payload.
/// The UI thread asks, so every exchange is bounded in time and size: a window manager that
/// does not answer, or answers something else, gets no second look.
class WindowManagerIpc {
public:
    enum class Request : std::uint32_t { workspaces = 1, outputs = 3 };

    static constexpr int defaultTimeoutMs = 250;
    static constexpr std::uint32_t largestAnswer = 4 * 1024 * 1024;

    explicit WindowManagerIpc(QString socketPath, int timeoutMs = defaultTimeoutMs);

    /// The socket the session names: `SWAYSOCK` (sway, also to its XWayland programs), else
    /// `I3SOCK` (i3); none when neither is set.
    static std::optional<WindowManagerIpc> ofSession(const DesktopSession::Lookup& environment);

    const QString& socketPath() const { return socketPath_; }
    /// The answer's JSON payload; none when the socket cannot be reached, the answer is late,
    /// too large, cut short or of another type.
    std::optional<QByteArray> ask(Request request) const;

private:
    QString socketPath_;
    int timeoutMs_;
};

}  // namespace kavrel
