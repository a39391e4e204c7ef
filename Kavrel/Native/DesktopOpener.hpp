#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QProcess;

namespace kavrel {

/// Hands an address to the desktop's opener program (`xdg-open`: the browser for a web address,
/// the mail program for a mail link) as a process of its own, and learns from how that process
/// ends whether the desktop could open it. (Not `QDesktopServices::openUrl`: it starts the
/// opener detached and answers true whatever the opener then does.)
///
/// An opener that ends within `answerWait` of its start answers by its status: 0 is opened, any
/// other status (1 bad call, 3 no method, 4 the desktop's own opener failed, or a failing
/// browser's), a crash or no start at all is not opened. On a loaded machine a failing opener
/// can take several seconds to say so; the wait is long enough for that. An opener still running
/// when the wait is over keeps a browser in the foreground (`xdg-open` without a known desktop
/// runs it and ends only with it): that browser has the address, and whatever status it ends
/// with later changes nothing.
///
/// Nothing waits: the answer comes later on this object's thread. Each process is owned while it
/// runs and deleted when it ends. An opener may run as long as the browser it started; one still
/// running when this object goes is handed to the application object, which deletes it when it
/// ends and ends it at the latest when the application does, and its answer is no longer told.
class DesktopOpener final : public QObject {
    Q_OBJECT
public:
    /// How long an opener's own answer is waited for after its start.
    static constexpr std::chrono::milliseconds defaultAnswerWait{15000};

    /// `program` is the opener to run with the address as its one argument, found on `PATH`.
    explicit DesktopOpener(QString program = QStringLiteral("xdg-open"),
                           std::chrono::milliseconds answerWait = defaultAnswerWait, QObject* parent = nullptr);
    ~DesktopOpener() override;

    /// Starts the opener for `url`. `done` gets, once: false when the opener could not start, or
    /// crashed or ended with a status other than 0 within `answerWait` of its start; true when it
    /// ended with 0 within that time, or when it still runs once the time is over.
    void open(const QUrl& url, std::function<void(bool opened)> done);

    /// The openers that have not ended yet.
    int running() const;

private:
    QString program_;
    std::chrono::milliseconds answerWait_;
    QList<QPointer<QProcess>> processes_;
};

}  // namespace kavrel
