#include "Kavrel/App/SingleInstance.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace kavrel {

namespace {

constexpr auto lockName = "kavrey.lock";
constexpr auto socketName = "kavrey.sock";

/// True when the peer of a connected local socket runs as this user.
bool peerIsThisUser(const QLocalSocket* socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == getuid();
}

}  // namespace

SingleInstance::SingleInstance(QString runtimeFolder, QStringList acceptedSchemes, QObject* parent)
    : QObject(parent), folder_(std::move(runtimeFolder)), schemes_(std::move(acceptedSchemes)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultRuntimeFolder() {
    // Qt checks the folder belongs to the user with mode 0700, and makes a private one when the
    // session has none.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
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

SingleInstance::Role SingleInstance::claim(const QString& address) {
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(QLatin1String(lockName)));
    // A lock left by a process that died is taken over (QLockFile checks its process id).
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return handOver(address) ? Role::handedOver : Role::unreachable;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath())) {
        qWarning("Kavrey: single-instance channel not opened: %s", qPrintable(server_->errorString()));
        return Role::primary;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Role::primary;
}

bool SingleInstance::handOver(const QString& address) {
    QByteArray message = address.toUtf8();
    if (message.size() >= maxMessageBytes || message.contains('\n')) {
        message.clear();  // never send what the other side would drop; still raise it
    }
    message.append('\n');
    // The running instance may still be opening its socket: try for a few seconds.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(message);
            if (!socket.waitForBytesWritten(2000)) return false;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxMessageBytes) {
            socket->abort();  // too long to be one of ours
        }
        return;
    }
    const QByteArray line = socket->readLine().trimmed();
    socket->disconnectFromServer();
    if (line.size() > maxMessageBytes) return;
    emit activationRequested();
    if (line.isEmpty()) return;
    const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
    if (url.isValid() && schemes_.contains(url.scheme().toLower())) {
        emit urlReceived(url);
    }
}

}  // namespace kavrel
