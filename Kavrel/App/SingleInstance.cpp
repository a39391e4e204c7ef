#include "Kavrel/App/SingleInstance.hpp"

#include "Kavrel/Native/UnixStreamSocket.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace kavrel {

namespace {

constexpr auto lockName = "kavrey.lock";
constexpr auto socketName = "kavrey.sock";
/// How long a second start keeps trying while the running one opens its socket.
constexpr int handOverTimeoutMs = 5000;
constexpr int retryPauseMs = 100;

/// True when the peer of a connected Unix socket runs as this user.
bool peerIsThisUser(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == getuid();
}

void pause(int milliseconds) {
    timespec rest{0, long(milliseconds) * 1000000L};
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace

struct SingleInstance::Connection {
    int socket = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* deadline = nullptr;
    QByteArray received;
};

SingleInstance::SingleInstance(QString runtimeFolder, QString ownFolder, QStringList acceptedSchemes, QObject* parent)
    : SingleInstance(std::move(runtimeFolder), std::move(ownFolder), std::move(acceptedSchemes), Limits{}, parent) {}

SingleInstance::SingleInstance(QString runtimeFolder, QString ownFolder, QStringList acceptedSchemes, Limits limits,
                               QObject* parent)
    : QObject(parent),
      folder_(std::move(runtimeFolder)),
      ownFolder_(std::move(ownFolder)),
      schemes_(std::move(acceptedSchemes)),
      limits_(limits) {}

SingleInstance::~SingleInstance() {
    for (const auto& connection : connections_) drop(*connection);
    // The socket goes before the lock, so a start that takes the lock next never sees its socket
    // removed by this one.
    closeListener();
    if (lockFile_ >= 0) ::close(lockFile_);
}

QString SingleInstance::defaultRuntimeFolder() {
    // Qt checks the folder belongs to the user with mode 0700, and makes a private one when the
    // session has none.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::ownFolderIn(const QString& dataHome) {
    if (dataHome.isEmpty()) return {};
    return QDir(dataHome).filePath(QStringLiteral("Kavrey/instance"));
}

QString SingleInstance::addressArgument(const QStringList& arguments) {
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (argument.startsWith(QLatin1Char('-')) || !argument.contains(QLatin1Char(':'))) continue;
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && argument.toUtf8().size() < maxMessageBytes) return argument;
        // An address that cannot go over as it stands (wrongly escaped, cut short, or longer than
        // a message takes) goes without its query and fragment: the running app still hears of
        // it, and a sign-in waiting for it ends with an error rather than waiting on in silence.
        const QUrl loose(argument, QUrl::TolerantMode);
        if (!loose.isValid() || loose.scheme().isEmpty()) continue;
        const QString bare = loose.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                                 .toString(QUrl::FullyEncoded);
        if (bare.toUtf8().size() < maxMessageBytes) return bare;
    }
    return {};
}

QString SingleInstance::socketPath() const {
    return QDir(folder_).filePath(QLatin1String(socketName));
}

std::optional<QString> SingleInstance::privateFolderProblem(const QString& folder) {
    // Never the current folder (what an empty or relative name would give), never one that
    // another user could plant a lock or a socket in.
    if (folder.isEmpty() || QDir::isRelativePath(folder)) return QStringLiteral("no folder");
    const QByteArray path = QFile::encodeName(folder);
    const QString parent = QFileInfo(folder).absolutePath();
    if (::access(path.constData(), F_OK) != 0 && QDir().mkpath(parent)) ::mkdir(path.constData(), S_IRWXU);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) return folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return folder + QStringLiteral(": no folder");
    if (info.st_uid != ::getuid()) return folder + QStringLiteral(": belongs to another user");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return folder + QStringLiteral(": open to other users");
    return std::nullopt;
}

SingleInstance::Role SingleInstance::claim(const QString& address) {
    if (const auto problem = privateFolderProblem(folder_)) {
        // Without a runtime folder of the user's alone the lock (and the socket) go into the
        // app's own private folder: a second start must never run beside this one.
        if (const auto ownProblem = privateFolderProblem(ownFolder_)) {
            qWarning("Kavrey: starting without handing over to a running one (runtime folder: %s; own folder: %s)",
                     qUtf8Printable(*problem), qUtf8Printable(*ownProblem));
            return Role::primary;
        }
        qWarning("Kavrey: no private runtime folder (%s); the running instance is kept in %s", qUtf8Printable(*problem),
                 qUtf8Printable(ownFolder_));
        folder_ = ownFolder_;
    }
    if (!takeLock()) return handOver(address) ? Role::handedOver : Role::unreachable;
    if (!listen()) {
        qWarning("Kavrey: single-instance channel not opened: %s", std::strerror(errno));
    }
    return Role::primary;
}

bool SingleInstance::takeLock() {
    // An advisory lock on a file that stays: the kernel lets go of it when its process ends, so
    // a start after a crash takes it at once, and nothing is written or synced to disk (a lock
    // file with contents costs the start a flush where the runtime folder is on a disk).
    const QByteArray path = QFile::encodeName(QDir(folder_).filePath(QLatin1String(lockName)));
    const int file = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (file < 0) return false;
    int locked = -1;
    do {
        locked = ::flock(file, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(file);
        return false;
    }
    lockFile_ = file;
    return true;
}

bool SingleInstance::listen() {
    const auto address = UnixStreamSocket::addressOf(socketPath());
    if (!address) {
        errno = ENAMETOOLONG;
        return false;
    }
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    // A socket left by a process that died is in the way; this process holds the lock, so no
    // other one listens there.
    ::unlink(address->sun_path);
    // The folder is the user's alone; the socket is made so as well, and each peer is checked.
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(address->sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(listener_, SOMAXCONN) != 0) {
        const int error = errno;
        closeListener();
        errno = error;
        return false;
    }
    listenerNotifier_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(listenerNotifier_, &QSocketNotifier::activated, this, &SingleInstance::accept);
    acceptRetry_ = new QTimer(this);
    acceptRetry_->setSingleShot(true);
    connect(acceptRetry_, &QTimer::timeout, this, [this] {
        if (listenerNotifier_ != nullptr && waitingConnections() < limits_.maxWaiting) listenerNotifier_->setEnabled(true);
    });
    return true;
}

void SingleInstance::closeListener() {
    if (listener_ < 0) return;
    delete acceptRetry_;
    acceptRetry_ = nullptr;
    delete listenerNotifier_;
    listenerNotifier_ = nullptr;
    ::close(listener_);
    listener_ = -1;
    if (const auto address = UnixStreamSocket::addressOf(socketPath())) ::unlink(address->sun_path);
}

bool SingleInstance::handOver(const QString& address) {
    QByteArray message = address.toUtf8();
    if (message.size() >= maxMessageBytes || message.contains('\n')) {
        message.clear();  // never send what the other side would drop; still raise it
    }
    message.append('\n');
    // The running instance may still be opening its socket: try for a few seconds.
    const QDeadlineTimer deadline(handOverTimeoutMs);
    while (!deadline.hasExpired()) {
        UnixStreamSocket socket;
        // The line waits in the socket for the running instance to read; nothing comes back.
        if (socket.connectTo(socketPath(), deadline)) return socket.writeAll(message, deadline);
        pause(retryPauseMs);
    }
    return false;
}

void SingleInstance::accept() {
    while (waitingConnections() < limits_.maxWaiting) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays in the queue, so the socket stays readable: listening on
                // would wake this thread again at once, and again. It waits a moment instead
                // (or until a connection of these ends and frees a descriptor).
                listenerNotifier_->setEnabled(false);
                acceptRetry_->start(limits_.acceptRetry);
            }
            return;  // nothing more waiting
        }
        if (!peerIsThisUser(socket)) {
            ::close(socket);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->notifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connection->deadline = new QTimer(this);
        connection->deadline->setSingleShot(true);
        Connection& added = *connection;
        connect(connection->notifier, &QSocketNotifier::activated, this, [this, &added] { read(added); });
        // A peer that does not send its line in time is hung up on.
        connect(connection->deadline, &QTimer::timeout, this, [this, &added] { finish(added); });
        connection->deadline->start(limits_.lineTimeout);
        connections_.push_back(std::move(connection));
        read(added);
    }
    // Full: the others wait in the socket's queue until one of these is done.
    listenerNotifier_->setEnabled(false);
}

void SingleInstance::finish(Connection& connection) {
    drop(connection);
    std::erase_if(connections_, [&](const auto& kept) { return kept.get() == &connection; });
    // The next waiting one comes in through the listener's next activation.
    if (listenerNotifier_ != nullptr) listenerNotifier_->setEnabled(true);
}

void SingleInstance::read(Connection& connection) {
    // One line of at most `maxMessageBytes`: never more than that (and its end) is kept.
    bool ended = false;
    while (connection.received.size() <= maxMessageBytes) {
        char buffer[1024];
        const auto room = std::min<qsizetype>(sizeof buffer, maxMessageBytes + 1 - connection.received.size());
        const ssize_t got = ::recv(connection.socket, buffer, std::size_t(room), 0);
        if (got > 0) {
            connection.received.append(buffer, got);
            if (connection.received.contains('\n')) break;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            ended = got == 0 || errno != EAGAIN;
            break;
        }
    }
    const qsizetype end = connection.received.indexOf('\n');
    if (end < 0 && !ended && connection.received.size() <= maxMessageBytes) return;  // more to come

    // Whole, too long to be one of ours, or hung up before its end: this connection is done.
    const QByteArray line = end < 0 ? QByteArray() : connection.received.left(end).trimmed();
    finish(connection);
    if (end >= 0 && line.size() <= maxMessageBytes) deliver(line);
}

void SingleInstance::drop(const Connection& connection) {
    // The notifier or the timer may be the one whose signal runs now: each goes once that is over.
    connection.notifier->setEnabled(false);
    connection.notifier->deleteLater();
    connection.deadline->stop();
    connection.deadline->deleteLater();
    ::close(connection.socket);
}

void SingleInstance::deliver(const QByteArray& line) {
    emit activationRequested();
    if (line.isEmpty()) return;
    const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
    if (url.isValid() && schemes_.contains(url.scheme().toLower())) {
        emit urlReceived(url);
    }
}

}  // namespace kavrel
