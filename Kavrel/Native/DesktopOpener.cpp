#include "Kavrel/Native/DesktopOpener.hpp"

#include "Platform/SystemLog.hpp"

#include <QCoreApplication>
#include <QProcess>

#include <memory>

namespace kavrel {

DesktopOpener::DesktopOpener(QString program, QObject* parent) : QObject(parent), program_(std::move(program)) {}

DesktopOpener::~DesktopOpener() {
    for (const QPointer<QProcess>& process : std::as_const(processes_)) {
        if (!process) continue;
        // Its answer has nobody to go to any more; the address may still be on its way to the
        // browser, so the process is not ended here.
        process->disconnect(this);
        if (QCoreApplication* application = QCoreApplication::instance()) {
            process->setParent(application);
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
            connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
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
    // Told once: a process that fails to start reports an error and never finishes.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto tell = [process, answer](bool opened) {
        process->deleteLater();
        if (!*answer) return;
        auto told = std::exchange(*answer, {});
        told(opened);
    };
    connect(process, &QProcess::finished, this, [this, tell](int status, QProcess::ExitStatus how) {
        const bool opened = how == QProcess::NormalExit && status == 0;
        if (!opened) {
            SystemLog("core").write(LogLevel::warn, "the desktop could not open an address: " + program_.toStdString() +
                                                        (how == QProcess::NormalExit ? " ended with status " + std::to_string(status)
                                                                                     : std::string(" crashed")));
        }
        tell(opened);
    });
    connect(process, &QProcess::errorOccurred, this, [this, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;  // the others end in `finished`
        SystemLog("core").write(LogLevel::warn, "the desktop's opener could not be started: " + program_.toStdString());
        tell(false);
    });
    process->start();
}

}  // namespace kavrel
