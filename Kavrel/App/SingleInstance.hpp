#pragma once

#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace kavrel {

/// Keeps one running application per user. The first start becomes the running instance and
/// listens on a Unix socket in the user's runtime folder (mode 0700; the socket itself is
/// user-only and each peer's user id is checked). A later start hands its command-line address
/// to it and ends; the running one is asked to come to the front.
///
/// A message is one line of at most `maxMessageBytes`; a longer one is dropped. Only addresses
/// with one of the accepted schemes (the app's own) are passed on.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxMessageBytes = 4096;

    enum class Role {
        /// This process is the running instance (also when the channel could not be opened).
        primary,
        /// Another instance runs and has been handed the address: end this process.
        handedOver,
        /// Another instance holds the lock but did not answer.
        unreachable,
    };

    /// `runtimeFolder`: where the lock and the socket live; `acceptedSchemes` in lower case.
    SingleInstance(QString runtimeFolder, QStringList acceptedSchemes, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// The user's runtime folder ($XDG_RUNTIME_DIR, or Qt's private fallback).
    static QString defaultRuntimeFolder();
    /// The first argument that reads as an address with a scheme; empty when there is none. An
    /// address that is not strictly well-formed, or too long for a message, comes without its
    /// query and fragment.
    static QString addressArgument(const QStringList& arguments);

    /// Becomes the running instance, or hands `address` (may be empty) to the one that runs.
    Role claim(const QString& address);

    QString socketPath() const;

signals:
    /// Another start asked for the window.
    void activationRequested();
    /// Another start was opened with an address of the app's own schemes.
    void urlReceived(const QUrl& url);

private:
    /// One accepted connection whose line has not come in whole yet.
    struct Connection;

    bool listen();
    void closeListener();
    void accept();
    void read(Connection& connection);
    void drop(const Connection& connection);
    void deliver(const QByteArray& line);
    bool handOver(const QString& address);

    QString folder_;
    QStringList schemes_;
    std::unique_ptr<QLockFile> lock_;
    int listener_ = -1;
    QSocketNotifier* listenerNotifier_ = nullptr;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace kavrel
