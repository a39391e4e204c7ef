// Start of the application: from process start to the main window's first painted frame with its
// content (the stored session read and the screen it decides built), and
// the resident memory of the idle window, against a bare Qt Widgets window started the same
// way on the same machine. Each start is a fresh process; the medians are printed.
//
//   build/bench/AppStartBench [runs]
//   build/bench/AppStartBench --child app|bare [--exit-at-frame]
//
// The second form is one start alone, for timing the whole process from outside (with
// --exit-at-frame it ends right after the first frame, so its wall time is the time to it).
// Runs on the offscreen platform, and under Xvfb as well when Xvfb is installed. The app runs
// on the mock backend with its own empty data, runtime and preferences folders.

#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

/// Reports the first paint in `window` once `ready` holds (the app's content is built), then
/// the resident memory after it idled for a while.
class FirstFrameProbe final : public QObject {
public:
    FirstFrameProbe(QWidget* window, bool exitAtFrame, std::function<bool()> ready = [] { return true; })
        : window_(window), exitAtFrame_(exitAtFrame), ready_(std::move(ready)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && !seen_ && widget && widget->window() == window_ && ready_()) {
            seen_ = true;
            const auto at = monotonicNanoseconds();
            // Printed after the paint has gone out, so the frame itself is not slowed.
            QTimer::singleShot(0, [at, exitAtFrame = exitAtFrame_] {
                std::printf("frame %lld\n", static_cast<long long>(at));
                std::fflush(stdout);
                if (exitAtFrame) std::_Exit(0);
            });
            QTimer::singleShot(3000, [] {
                std::printf("rss %ld\n", residentKilobytes());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QWidget* window_;
    bool exitAtFrame_;
    std::function<bool()> ready_;
    bool seen_ = false;
};

int runChild(const QString& kind, bool exitAtFrame, int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (kind == QLatin1String("bare")) {
        QWidget window;
        window.setMinimumSize(980, 660);
        window.resize(1100, 720);
        FirstFrameProbe probe(&window, exitAtFrame);
        window.show();
        return QApplication::exec();
    }
    kavrel::KavrelApp application;
    if (const auto status = application.launch()) return *status;
    FirstFrameProbe probe(&application.mainWindow(), exitAtFrame, [&application] { return application.isReady(); });
    return QApplication::exec();
}

struct Sample {
    double firstFrameMs = -1;
    double residentMB = -1;
};

Sample startOnce(const QString& kind, const QString& platform, const QProcessEnvironment& base) {
    QTemporaryDir home;
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("KAVREL_BACKEND"), QStringLiteral("mock"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const auto started = monotonicNanoseconds();
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), kind});
    Sample sample;
    if (!process.waitForFinished(60000)) {
        process.kill();
        return sample;
    }
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("frame ")) sample.firstFrameMs = (line.mid(6).toLongLong() - started) / 1e6;
        if (line.startsWith("rss ")) sample.residentMB = line.mid(4).toLong() / 1024.0;
    }
    return sample;
}

double median(std::vector<double> values) {
    std::erase_if(values, [](double value) { return value < 0; });
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const QString& label, const QString& platform, const QProcessEnvironment& environment, int runs) {
    double bareFrame = 0, bareRss = 0;
    for (const QString& kind : {QStringLiteral("bare"), QStringLiteral("app")}) {
        std::vector<double> frames, rss;
        for (int run = 0; run < runs; ++run) {
            const Sample sample = startOnce(kind, platform, environment);
            frames.push_back(sample.firstFrameMs);
            rss.push_back(sample.residentMB);
        }
        const double frame = median(frames), memory = median(rss);
        if (kind == QLatin1String("bare")) {
            bareFrame = frame;
            bareRss = memory;
            std::printf("%-10s %-5s first frame %7.1f ms   idle RSS %6.1f MB\n", qPrintable(label), "bare", frame, memory);
        } else {
            std::printf("%-10s %-5s first frame %7.1f ms   idle RSS %6.1f MB   (x%.2f time, x%.2f memory)\n",
                        qPrintable(label), "app", frame, memory, frame / bareFrame, memory / bareRss);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        const bool exitAtFrame = argc >= 4 && std::string(argv[3]) == "--exit-at-frame";
        return runChild(QString::fromLatin1(argv[2]), exitAtFrame, argc, argv);
    }
    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 9;
    const auto environment = QProcessEnvironment::systemEnvironment();
    std::printf("median of %d starts each\n", runs);
    measure(QStringLiteral("offscreen"), QStringLiteral("offscreen"), environment, runs);

    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::printf("xcb        Xvfb is not installed: skipped\n");
        return 0;
    }
    QProcess server;
    server.start(xvfb, {QStringLiteral(":97"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server.waitForStarted(10000)) {
        std::printf("xcb        Xvfb did not start: skipped\n");
        return 0;
    }
    QThread::sleep(1);  // the server needs a moment before it takes clients
    auto withDisplay = environment;
    withDisplay.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    measure(QStringLiteral("xvfb"), QStringLiteral("xcb"), withDisplay, runs);
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
