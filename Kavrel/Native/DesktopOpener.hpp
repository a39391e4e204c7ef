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
/// Only the opener's own "no method available" (status 3) or an opener that cannot start means
/// the address was not opened. Without a known desktop `xdg-open` runs a freshly started browser
/// in the foreground, so any other status may be the browser's, given whenever the browser
/// ends; and an opener still running after `answerWait` has handed the address on.
///
/// Nothing waits: the answer comes later on this object's thread. Each process is owned while it
/// runs and deleted when it ends. An opener may run as long as the browser it started; one still
/// running when this object goes is handed to the application object, which deletes it when it
/// ends and ends it at the latest when the application does, and its answer is no longer told.
class DesktopOpener final : public QObject {
    Q_OBJECT
public:
    /// How long an answer is waited for.
    static constexpr std::chrono::milliseconds defaultAnswerWait{5000};

    /// `program` is the opener to run with the address as its one argument, found on `PATH`.
    explicit DesktopOpener(QString program = QStringLiteral("xdg-open"),
                           std::chrono::milliseconds answerWait = defaultAnswerWait, QObject* parent = nullptr);
    ~DesktopOpener() override;

    /// Starts the opener for `url`. `done` gets false when the opener could not start, crashed or
    /// ended with status 3 (the desktop found no program for the address) within `answerWait`,
    /// else true: at the opener's end, or when `answerWait` has passed.
    void open(const QUrl& url, std::function<void(bool opened)> done);

    /// The openers that have not ended yet.
    int running() const;

private:
    QString program_;
    std::chrono::milliseconds answerWait_;
    QList<QPointer<QProcess>> processes_;
};

}  // namespace kavrel
