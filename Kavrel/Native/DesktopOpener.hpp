#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QProcess;

namespace kavrel {

/// Hands an address to the desktop's opener program (`xdg-open`: the browser for a web address,
/// the mail program for a mail link) as a process of its own, and learns from how that process
/// ends whether the desktop could open it. (`QDesktopServices::openUrl` starts the opener
/// detached and answers true whatever it then does, so a desktop without a browser went
/// unnoticed.)
///
/// Nothing waits: the answer comes later on this object's thread. Each process is owned while it
/// runs and deleted when it ends. An opener may run as long as the browser it started; one still
/// running when this object goes is handed to the application object, which deletes it when it
/// ends and ends it at the latest when the application does, and its answer is no longer told.
class DesktopOpener final : public QObject {
    Q_OBJECT
public:
    /// `program` is the opener to run with the address as its one argument, found on `PATH`.
    explicit DesktopOpener(QString program = QStringLiteral("xdg-open"), QObject* parent = nullptr);
    ~DesktopOpener() override;

    /// Starts the opener for `url`. `done` gets true when it ended with status 0, false when it
    /// could not start, crashed or ended with another status (the desktop found no program for
    /// the address).
    void open(const QUrl& url, std::function<void(bool opened)> done);

    /// The openers that have not ended yet.
    int running() const;

private:
    QString program_;
    QList<QPointer<QProcess>> processes_;
};

}  // namespace kavrel
