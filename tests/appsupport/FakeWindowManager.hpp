/*
 * Plays the server side of the i3 IPC protocol on a Unix socket, so a client can be tested without
 * a running window manager. A thread started by the constructor serves one connection at a time
 * and answers from a map that the test fills, or spoils the exchange in the way the test has set.
 * The map and the chosen behaviour are shared between the two threads under one mutex, and a pipe
 * tells the thread to end. The functions after the class build the JSON payloads to hand in.
 */
#pragma once

#include "Kavrel/Native/WindowManagerIpc.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <map>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kavrel::test {

/// A window manager's IPC socket in a folder of the test's own: it answers each request with
/// the payload given for its type, or misbehaves as told (`stall`: reads the request and says
/// nothing until the asker hangs up).
class FakeWindowManager {
public:
    // Only answer keeps a connection open for further requests. Every other value ends it after
    // one, and closeAtOnce and stall send nothing at all.
    enum class Behaviour { answer, closeAtOnce, otherMagic, otherType, hugeLength, cutShort, stall };

    FakeWindowManager() {
        path_ = (folder_.path() / "ipc.sock").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short of the array, so the path stays
        // null-terminated.
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        int wake[2];
        // The socket already listens when the constructor returns, so a client can connect before
        // the thread first polls; the connection waits in the backlog.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 8) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
            throw std::runtime_error("the fake window manager cannot listen at " + path_);
        }
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
        // Started last, because serve() uses the listener and the pipe straight away.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeWindowManager() {
        // Nobody reads this byte, so the pipe stays readable: it ends a stalled reply() first and
        // then the poll in serve(). The descriptors may be closed only after the join, once the
        // thread has stopped using them.
        const char byte = 0;
        (void)::write(wakeWrite_, &byte, 1);
        thread_.join();
        ::close(listener_);
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }

    QString path() const { return QString::fromStdString(path_); }
    // Replaces an earlier payload for the same type. A type that was given none is answered with
    // an empty body.
    void answer(WindowManagerIpc::Request request, QByteArray payload) {
        std::lock_guard lock(mutex_);
        answers_[static_cast<std::uint32_t>(request)] = std::move(payload);
    }
    void setBehaviour(Behaviour behaviour) {
        std::lock_guard lock(mutex_);
        behaviour_ = behaviour;
    }
    // Counted on the server thread while the test reads, hence atomic. A request counts once its
    // payload is fully read, even if the behaviour then withholds the answer.
    std::atomic<int> requests = 0;
    std::atomic<int> connections = 0;

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // Checked before the listener, so ending wins over a connection that is still waiting.
            if (fds[1].revents != 0) return;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections;
            while (reply(client)) {
            }
            ::close(client);
        }
    }

    static bool readAll(int fd, char* data, std::size_t size) {
        while (size > 0) {
            // A stream socket may deliver fewer bytes than asked for, so the loop goes on until
            // the size is met. Zero means the client hung up and ends it just as an error does.
            const ssize_t got = ::read(fd, data, size);
            if (got <= 0) return false;
            data += got;
            size -= std::size_t(got);
        }
        return true;
    }

    /// Answers one request on `client`; false when the connection is to end.
    bool reply(int client) {
        // Six bytes of magic, then four of length and four of type, both in the machine's byte
        // order. The numbers are copied out with memcpy because they do not sit at aligned
        // offsets.
        char header[14];
        if (!readAll(client, header, sizeof(header)) || std::memcmp(header, "i3-ipc", 6) != 0) return false;
        std::uint32_t length = 0;
        std::uint32_t type = 0;
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        std::string payload(length, '\0');
        // The payload is not looked at, but it has to be consumed so that the next read starts at
        // a header.
        if (!readAll(client, payload.data(), length)) return false;
        ++requests;
        std::unique_lock lock(mutex_);
        const Behaviour behaviour = behaviour_;
        const QByteArray body = answers_[type];
        // Released before the stall and the write, so the test can still call answer() or
        // setBehaviour() while a client is kept waiting.
        lock.unlock();
        if (behaviour == Behaviour::closeAtOnce) return false;
        if (behaviour == Behaviour::stall) {
            pollfd fds[2] = {{client, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            while (::poll(fds, 2, -1) < 0) {
            }
            return false;
        }
        const std::uint32_t answerLength = behaviour == Behaviour::hugeLength ? 0x7FFFFFFFu : std::uint32_t(body.size());
        const std::uint32_t answerType = behaviour == Behaviour::otherType ? type + 1 : type;
        std::string message(behaviour == Behaviour::otherMagic ? "i4-ipc" : "i3-ipc");
        message.append(reinterpret_cast<const char*>(&answerLength), 4);
        message.append(reinterpret_cast<const char*>(&answerType), 4);
        message.append(body.constData(), std::size_t(body.size()));
        // With a 20-byte body the message shrinks from 34 to 29 bytes while its header still
        // promises 20, so 15 arrive. With an empty body the cut goes into the header itself.
        if (behaviour == Behaviour::cutShort) message.resize(message.size() - 5);
        return ::write(client, message.data(), message.size()) == ssize_t(message.size()) && behaviour == Behaviour::answer;
    }

    std::mutex mutex_;
    std::map<std::uint32_t, QByteArray> answers_;
    Behaviour behaviour_ = Behaviour::answer;
    test::TemporaryFolder folder_;
    std::string path_;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

inline QString swayRect(QRect rect) {
    return QStringLiteral(R"({"x":%1,"y":%2,"width":%3,"height":%4})")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

inline QString swayFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

/// An output in sway's answer to its outputs.
inline QByteArray swayOutput(const char* name, QRect rect, bool active = true) {
    // The three values go in with a single arg() call, so a percent sign in the name is not taken
    // for a placeholder.
    return QStringLiteral(R"({"name":"%1","active":%2,"rect":%3})")
        .arg(QLatin1String(name), swayFlag(active), swayRect(rect))
        .toUtf8();
}

/// A workspace in sway's answer to its workspaces.
inline QByteArray swayWorkspace(const char* output, QRect rect, bool visible = true) {
    return QStringLiteral(R"({"name":"1","output":"%1","visible":%2,"rect":%3})")
        .arg(QLatin1String(output), swayFlag(visible), swayRect(rect))
        .toUtf8();
}

/// The answer's list of them.
inline QByteArray swayList(std::initializer_list<QByteArray> items) {
    QByteArray joined = "[";
    // The size is 1 while only the bracket is there, so the first item gets no comma; an empty
    // list gives "[]".
    for (const QByteArray& item : items) joined += (joined.size() > 1 ? "," : "") + item;
    return joined + "]";
}

}  // namespace kavrel::test
