#include "Kavrel/Native/DesktopOpener.hpp"

#include "Platform/SystemLog.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace kavrel {

DesktopOpener::DesktopOpener(QString program, std::chrono::milliseconds answerWait, QObject* parent)
    : QObject(parent), program_(std::move(program)), answerWait_(answerWait) {}

DesktopOpener::~DesktopOpener() {
    for (const QPointer<QProcess>& process : std::as_const(processes_)) {
        if (!process) continue;
        // Its answer has nobody to go to any more; the address may still be on its way to the
        // browser, so the process is not ended here.
        process->disconnect(this);
        // It deletes itself when it ends.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            process->setParent(application);
        } else {
            delete process.data();
        }
    }
}

int DesktopOpener::running() const {
    int count = 0;
    for (const QPointer<QProcess>& process : processes_) count += process != nullptr;
    return count;
}

void DesktopOpener::open(const QUrl& url, std::function<void(bool opened)> done) {
    auto* process = new QProcess(this);
    process->setProgram(program_);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // The browser it starts may outlive the opener and this app: it holds none of our pipes.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    processes_.removeAll(nullptr);
    processes_.append(process);
    // The process goes when it has ended, however long after the answer that is.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) process->deleteLater();  // it never finishes
    });
    // Told once: at the opener's end, its failure to start, or the end of the wait.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto* wait = new QTimer(process);
    wait->setSingleShot(true);
    wait->setInterval(answerWait_);
    const auto tell = [answer, wait](bool opened, const std::string& why) {
        wait->stop();
        if (!*answer) return;  // an opener that ends after the wait answered nothing new
        if (!opened) SystemLog("core").write(LogLevel::warn, why);
        auto told = std::exchange(*answer, {});
        told(opened);
    };
    // Still running then: a browser in the foreground holds the address.
    connect(wait, &QTimer::timeout, this, [tell] { tell(true, {}); });
    // The wait counts from the start, so a slow start on a loaded machine takes none of it.
    connect(process, &QProcess::started, wait, qOverload<>(&QTimer::start));
    connect(process, &QProcess::finished, this, [this, tell](int status, QProcess::ExitStatus how) {
        tell(how == QProcess::NormalExit && status == 0,
             "the desktop could not open an address: " + program_.toStdString() +
                 (how == QProcess::NormalExit ? " ended with status " + std::to_string(status) : std::string(" crashed")));
    });
    connect(process, &QProcess::errorOccurred, this, [this, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;  // the others end in `finished`
        tell(false, "the desktop's opener could not be started: " + program_.toStdString());
    });
    process->start();
}

}  // namespace kavrel
