#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <functional>
#include <vector>

namespace kavrel::test {

/// A desktop service played on the test's private session bus: it owns `service` on a
/// connection of its own, answers method calls at `path` with `answer`, and sends signals.
class FakeDBusService final : public QDBusVirtualObject {
    Q_OBJECT
public:
    using Answer = std::function<QList<QVariant>(const QDBusMessage& call, bool& failed)>;

    FakeDBusService(QString service, QString path, QString interface, Answer answer)
        : service_(std::move(service)), path_(std::move(path)), interface_(std::move(interface)),
          answer_(std::move(answer)),
          connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-") + service_)) {}

    ~FakeDBusService() override {
        connection_.unregisterObject(path_);
        connection_.unregisterService(service_);
        QDBusConnection::disconnectFromBus(connection_.name());
    }

    /// False when there is no session bus or the name is taken.
    bool start() {
        return connection_.isConnected() && connection_.registerService(service_) &&
               connection_.registerVirtualObject(path_, this);
    }

    /// Sends signal `name` from the service's object, of its own interface unless another is named.
    void emitSignal(const QString& name, const QList<QVariant>& arguments, const QString& interface = {}) {
        QDBusMessage signal = QDBusMessage::createSignal(path_, interface.isEmpty() ? interface_ : interface, name);
        signal.setArguments(arguments);
        connection_.send(signal);
    }

    const std::vector<QDBusMessage>& calls() const { return calls_; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) {
            return false;
        }
        calls_.push_back(message);
        bool failed = false;
        const QList<QVariant> reply = answer_(message, failed);
        if (failed) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
        } else {
            connection.send(message.createReply(reply));
        }
        return true;
    }

private:
    QString service_;
    QString path_;
    QString interface_;
    Answer answer_;
    QDBusConnection connection_;
    std::vector<QDBusMessage> calls_;
};

}  // namespace kavrel::test
