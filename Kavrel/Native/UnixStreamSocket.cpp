/*
 * Gives blocking-style calls with a deadline over a non-blocking Unix socket. Each operation tries
 * its system call first; where that cannot finish at once, `waitFor` sleeps until the descriptor
 * is ready or the deadline runs out. A write or read that fails may already have moved part of its
 * data, so the stream cannot be resumed at a known position.
 */
#include "Kavrel/Native/UnixStreamSocket.hpp"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrel {

UnixStreamSocket::UnixStreamSocket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}

UnixStreamSocket::~UnixStreamSocket() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<sockaddr_un> UnixStreamSocket::addressOf(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // Keeps one byte for the terminating zero, which the zeroed struct supplies: with Linux's
    // 108-byte `sun_path`, the longest accepted name is 107 bytes.
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof(address.sun_path)) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    return address;
}

bool UnixStreamSocket::connectTo(const QString& path, const QDeadlineTimer& deadline) {
    const auto address = addressOf(path);
    if (fd_ < 0 || !address) return false;
    int result;
    do {
        result = ::connect(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return true;
    if (errno != EINPROGRESS || !waitFor(POLLOUT, deadline)) return false;
    // Writability only says that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool UnixStreamSocket::writeAll(QByteArrayView data, const QDeadlineTimer& deadline) {
    while (!data.isEmpty()) {
        const ssize_t sent = ::send(fd_, data.data(), std::size_t(data.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            // The kernel may take only part: if 4 of 10 bytes went, the next turn offers the other
            // 6.
            data = data.sliced(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && errno == EAGAIN) {
            if (!waitFor(POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

std::optional<QByteArray> UnixStreamSocket::readExactly(qsizetype size, const QDeadlineTimer& deadline) {
    QByteArray data(size, Qt::Uninitialized);
    qsizetype have = 0;
    while (have < size) {
        const ssize_t got = ::recv(fd_, data.data() + have, std::size_t(size - have), 0);
        if (got > 0) {
            have += got;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && errno == EAGAIN) {
            if (!waitFor(POLLIN, deadline)) return std::nullopt;
        } else {
            // Also reached when `got` is 0, the peer's orderly close before `size` bytes arrived.
            return std::nullopt;
        }
    }
    return data;
}

bool UnixStreamSocket::waitFor(short events, const QDeadlineTimer& deadline) const {
    for (;;) {
        const qint64 remaining = deadline.remainingTime();  // -1: no deadline
        if (remaining == 0) return false;
        pollfd entry{fd_, events, 0};
        // The cap keeps a long wait within poll's int, while -1 passes through and waits without
        // limit.
        const int ready = ::poll(&entry, 1, int(std::min<qint64>(remaining, INT_MAX)));
        if (ready > 0) return true;
        // After a signal the loop reads the remaining time afresh, so interruptions do not extend
        // the deadline.
        if (ready == 0 || errno != EINTR) return false;
    }
}

}  // namespace kavrel
