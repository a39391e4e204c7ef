#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace kavrel {

/// Keeps one running application per user. The first start becomes the running instance and
/// listens on a Unix socket in the user's runtime folder (mode 0700; the socket itself is
/// user-only and each peer's user id is checked). A later start hands its command-line address
/// to it and ends; the running one is asked to come to the front.
///
/// A message is one line of at most `maxMessageBytes`; a longer one is dropped. Only addresses
/// with one of the accepted schemes (the app's own) are passed on. A connection that has not
/// sent its line within `Limits::lineTimeout` is closed, and at most `Limits::maxWaiting` are
/// read at once (the others wait in the socket's queue), so silent peers cannot use up the
/// process's descriptors or its time.
///
/// The lock and the socket are made only in a folder of this user's alone (mode 0700). Where
/// the runtime folder is none (Qt found no usable one, or it is another's or open to others),
/// they go into the app's own private folder (made 0700 where missing), so a second start still
/// hands over or is refused; only where that one is not the user's alone either does this start
/// run without the hand-over.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxMessageBytes = 4096;

    struct Limits {
        /// How long an accepted connection may take to send its whole line. A start hands its
        /// line over in one write right after it connects.
        std::chrono::milliseconds lineTimeout{3000};
        /// How many accepted connections may wait for their line at once.
        int maxWaiting = 16;
        /// How long the socket is not listened to when a connection cannot be taken for want of
        /// descriptors (or memory); then it is tried again.
        std::chrono::milliseconds acceptRetry{250};
    };

    enum class Role {
        /// This process is the running instance (also when the channel could not be opened).
        primary,
        /// Another instance runs and has been handed the address: end this process.
        handedOver,
        /// Another instance holds the lock but did not answer.
        unreachable,
    };

    /// `runtimeFolder`: where the lock and the socket live; `ownFolder`: where they live when the
    /// runtime folder is not the user's alone; `acceptedSchemes` in lower case.
    SingleInstance(QString runtimeFolder, QString ownFolder, QStringList acceptedSchemes, QObject* parent = nullptr);
    SingleInstance(QString runtimeFolder, QString ownFolder, QStringList acceptedSchemes, Limits limits,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    /// The user's runtime folder ($XDG_RUNTIME_DIR, or Qt's private fallback); empty when Qt
    /// finds none it can use.
    static QString defaultRuntimeFolder();
    /// The app's own private folder below the user's data folder (`dataHome`, $XDG_DATA_HOME);
    /// empty without one.
    static QString ownFolderIn(const QString& dataHome);
    /// The first argument that reads as an address with a scheme; empty when there is none. An
    /// address that is not strictly well-formed, or too long for a message, comes without its
    /// query and fragment.
    static QString addressArgument(const QStringList& arguments);

    /// Becomes the running instance, or hands `address` (may be empty) to the one that runs.
    /// Without any private folder this start is the running one, without the hand-over.
    Role claim(const QString& address);

    /// In the folder in use: the runtime folder, or the own folder once `claim` took it instead.
    QString socketPath() const;
    /// Accepted connections whose line has not come in whole yet.
    qsizetype waitingConnections() const { return qsizetype(connections_.size()); }

signals:
    /// Another start asked for the window.
    void activationRequested();
    /// Another start was opened with an address of the app's own schemes.
    void urlReceived(const QUrl& url);

private:
    /// One accepted connection whose line has not come in whole yet.
    struct Connection;

    /// Whether `folder` is a folder of this user's alone, made (0700) when missing; the reason
    /// when not.
    static std::optional<QString> privateFolderProblem(const QString& folder);
    /// Takes the lock of the running instance; false when another process holds it.
    bool takeLock();
    bool listen();
    void closeListener();
    void accept();
    void read(Connection& connection);
    /// Closes the connection and lets the next waiting one in.
    void finish(Connection& connection);
    void drop(const Connection& connection);
    void deliver(const QByteArray& line);
    bool handOver(const QString& address);

    /// Where the lock and the socket live: the runtime folder, or the own folder in its place.
    QString folder_;
    QString ownFolder_;
    QStringList schemes_;
    Limits limits_;
    /// The lock file, open while this process is the running instance: its lock (`flock`) is
    /// let go by the kernel when the process ends, however it ends.
    int lockFile_ = -1;
    int listener_ = -1;
    QSocketNotifier* listenerNotifier_ = nullptr;
    /// Listens again once a connection could not be taken for want of descriptors.
    QTimer* acceptRetry_ = nullptr;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace kavrel
