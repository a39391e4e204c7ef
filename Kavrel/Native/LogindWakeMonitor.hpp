#pragma once

#include "Kavrel/Native/WakeMonitor.hpp"

#include <QDBusConnection>
#include <QObject>

namespace kavrel {

/// Wake from sleep as logind announces it: `PrepareForSleep(false)` on the system bus. Without
/// a system bus or logind nothing is ever reported. UI thread.
class LogindWakeMonitor final : public QObject, public WakeMonitor {
    Q_OBJECT
public:
    explicit LogindWakeMonitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    void start(Handler handler) override;

private slots:
    void prepareForSleep(bool sleeping);

private:
    QDBusConnection bus_;
    Handler handler_;
};

}  // namespace kavrel
