#pragma once

#include "Kavrel/Native/DesktopSession.hpp"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace kavrel {

/// Asks sway or i3 over its IPC socket: each request is answered in turn on one connection, each
/// message the magic "i3-ipc", a 32-bit payload length and a 32-bit type in the machine's byte
/// order, then the JSON payload. The UI thread asks, so the whole exchange is bounded in time
/// (one deadline for all its requests) and size: a window manager that does not answer, or
/// answers something else, gets no second look.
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
    /// The answers to `requests`, in their order, asked on one connection within one timeout;
    /// none unless every answer came whole and in time.
    std::optional<std::vector<QByteArray>> ask(std::initializer_list<Request> requests) const;

private:
    QString socketPath_;
    int timeoutMs_;
};

}  // namespace kavrel
