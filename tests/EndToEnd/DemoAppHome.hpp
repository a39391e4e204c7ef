#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace kavrel::test {

/// The private folders of one run of the application on the mock backend with the mock
/// recorder, and the environment that starts it there with a demonstration script.
class DemoAppHome {
public:
    DemoAppHome()
        : data_(home_.filePath(QStringLiteral("data"))), config_(home_.filePath(QStringLiteral("config"))),
          runtime_(home_.filePath(QStringLiteral("runtime"))) {
        ready_ = home_.isValid();
        for (const QString& folder : {data_, config_ + QStringLiteral("/Kavrey"), runtime_}) {
            ready_ = ready_ && QDir().mkpath(folder) &&
                     QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
        }
    }

    /// False when the folders could not be made.
    bool isReady() const { return ready_; }
    QString path() const { return home_.path(); }
    QString filePath(const QString& name) const { return home_.filePath(name); }
    /// The application's mock backend keeps its recordings and chunks here.
    QDir mockData() const { return QDir(data_ + QStringLiteral("/Kavrey/Mock")); }

    /// Starts the application with these preferences instead of none.
    bool writePreferences(const QByteArray& json) const {
        QFile preferences(config_ + QStringLiteral("/Kavrey/preferences.json"));
        if (!preferences.open(QIODevice::WriteOnly) || preferences.write(json) != json.size()) return false;
        preferences.close();
        return preferences.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    /// This process's environment with the folders, the mock services and the script set.
    QProcessEnvironment environment(const QString& script) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data_);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        environment.insert(QStringLiteral("KAVREL_BACKEND"), QStringLiteral("mock"));
        environment.insert(QStringLiteral("KAVREL_RECORDER"), QStringLiteral("mock"));
        environment.insert(QStringLiteral("KAVREL_DEMO_SCRIPT"), script);
        return environment;
    }

private:
    QTemporaryDir home_;
    QString data_;
    QString config_;
    QString runtime_;
    bool ready_ = false;
};

}  // namespace kavrel::test
