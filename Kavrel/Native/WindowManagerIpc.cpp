#include "Kavrel/Native/WindowManagerIpc.hpp"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrel {

namespace {

constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = sizeof(magic) - 1;
constexpr qsizetype headerSize = magicSize + 8;

/// A connected Unix stream socket, closed when it goes.
class IpcSocket {
public:
    IpcSocket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~IpcSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    IpcSocket(const IpcSocket&) = delete;
    IpcSocket& operator=(const IpcSocket&) = delete;

    bool connectTo(const QString& path, const QDeadlineTimer& deadline) {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        if (fd_ < 0 || name.isEmpty() || std::size_t(name.size()) >= sizeof(address.sun_path)) return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        int result;
        do {
            result = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (result != 0 && errno == EINTR);
        if (result == 0) return true;
        if (errno != EINPROGRESS && errno != EAGAIN) return false;
        if (!waitFor(POLLOUT, deadline)) return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    bool writeAll(QByteArrayView data, const QDeadlineTimer& deadline) {
        while (!data.isEmpty()) {
            const ssize_t sent = ::send(fd_, data.data(), std::size_t(data.size()), MSG_NOSIGNAL);
            if (sent > 0) {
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

    /// Exactly `size` bytes before `deadline`; none when the socket ends or time runs out.
    std::optional<QByteArray> readExactly(qsizetype size, const QDeadlineTimer& deadline) {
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
                return std::nullopt;
            }
        }
        return data;
    }

private:
    bool waitFor(short events, const QDeadlineTimer& deadline) {
        for (;;) {
            const qint64 remaining = deadline.remainingTime();  // -1: no deadline
            if (remaining == 0) return false;
            pollfd entry{fd_, events, 0};
            const int ready = ::poll(&entry, 1, int(std::min<qint64>(remaining, INT_MAX)));
            if (ready > 0) return true;
            if (ready == 0 || errno != EINTR) return false;
        }
    }

    int fd_;
};

}  // namespace

WindowManagerIpc::WindowManagerIpc(QString socketPath, int timeoutMs)
    : socketPath_(std::move(socketPath)), timeoutMs_(timeoutMs) {}

std::optional<WindowManagerIpc> WindowManagerIpc::ofSession(const DesktopSession::Lookup& environment) {
    for (const char* name : {"SWAYSOCK", "I3SOCK"}) {
        if (auto path = environment(name); path && !path->empty()) return WindowManagerIpc(QString::fromStdString(*path));
    }
    return std::nullopt;
}

std::optional<QByteArray> WindowManagerIpc::ask(Request request) const {
    auto answers = ask({request});
    if (!answers) return std::nullopt;
    return std::move(answers->front());
}

std::optional<std::vector<QByteArray>> WindowManagerIpc::ask(std::initializer_list<Request> requests) const {
    const QDeadlineTimer deadline(timeoutMs_);
    IpcSocket socket;
    if (!socket.connectTo(socketPath_, deadline)) return std::nullopt;

    std::vector<QByteArray> answers;
    for (const Request request : requests) {
        const auto type = static_cast<std::uint32_t>(request);
        const std::uint32_t length = 0;
        QByteArray message(magic, magicSize);
        message.append(reinterpret_cast<const char*>(&length), sizeof(length));
        message.append(reinterpret_cast<const char*>(&type), sizeof(type));
        if (!socket.writeAll(message, deadline)) return std::nullopt;

        const auto header = socket.readExactly(headerSize, deadline);
        if (!header || !header->startsWith(QByteArray(magic, magicSize))) return std::nullopt;
        std::uint32_t answerLength = 0;
        std::uint32_t answerType = 0;
        std::memcpy(&answerLength, header->constData() + magicSize, sizeof(answerLength));
        std::memcpy(&answerType, header->constData() + magicSize + 4, sizeof(answerType));
        if (answerType != type || answerLength > largestAnswer) return std::nullopt;
        auto answer = socket.readExactly(qsizetype(answerLength), deadline);
        if (!answer) return std::nullopt;
        answers.push_back(std::move(*answer));
    }
    return answers;
}

}  // namespace kavrel
