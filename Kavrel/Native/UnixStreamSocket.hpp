#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>

#include <optional>

#include <sys/un.h>

namespace kavrel {

/// The asking side of a Unix stream socket for a short exchange on the calling thread: every
/// step waits at most until one deadline. Non-blocking underneath, closed on exec and when it
/// goes; writing to a peer that hung up fails instead of raising SIGPIPE.
class UnixStreamSocket {
public:
    UnixStreamSocket();
    ~UnixStreamSocket();
    UnixStreamSocket(const UnixStreamSocket&) = delete;
    UnixStreamSocket& operator=(const UnixStreamSocket&) = delete;

    /// The socket address of `path`; none when it is empty or too long for one.
    static std::optional<sockaddr_un> addressOf(const QString& path);

    /// False when no one listens at `path` (no socket there, refused, its queue full) or the
    /// deadline passes.
    bool connectTo(const QString& path, const QDeadlineTimer& deadline);
    bool writeAll(QByteArrayView data, const QDeadlineTimer& deadline);
    /// Exactly `size` bytes; none when the peer hangs up first or the deadline passes.
    std::optional<QByteArray> readExactly(qsizetype size, const QDeadlineTimer& deadline);

private:
    bool waitFor(short events, const QDeadlineTimer& deadline) const;

    int fd_;
};

}  // namespace kavrel
