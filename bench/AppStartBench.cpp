// Start of the application: from process start to the main window's first painted frame with its
// content (the stored session read and the screen it decides built), and the resident memory of
// the idle window, signed out (the welcome screen) and signed in (the dashboard), against a bare
// Qt Widgets window (bench/bare, linked against Qt Widgets alone) started the same way on the
// same machine. Each start is a fresh process; the medians are printed.
//
//   build/bench/AppStartBench [runs]
//   build/bench/AppStartBench --child signed-out|signed-in [--exit-at-frame]
//
// The second form is one start of the app alone, for timing the whole process from outside (with
// --exit-at-frame it ends right after the first frame, so its wall time is the time to it); the
// bare window's program takes --exit-at-frame too. Runs on the offscreen platform, and under
// Xvfb (on a display it picks itself) as well when Xvfb is installed. The app runs on the mock
// backend with its own empty data, runtime and preferences folders; its session is kept in
// memory, stored or not as the state asks, so the machine's keyring decides nothing.

#include "bench/FirstFrameProbe.hpp"

#include "Kavrel/App/AppEnvironment.hpp"
#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "KavrelCore/Auth/BackgroundSessionStore.hpp"
#include "KavrelCore/Auth/InMemorySessionStore.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using kavrel::bench::FirstFrameProbe;
using kavrel::bench::monotonicNanoseconds;

/// One start of the application. Signed in: a session of the mock's demonstration account is
/// stored and its onboarding is done, so the start ends on the dashboard.
int runApp(bool signedIn, bool exitAtFrame, int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto host = kavrel::AppEnvironment::Host::desktop();
    auto stored = std::make_shared<kavrel::InMemorySessionStore>();
    if (signedIn) {
        const auto settings = kavrel::MockBackendSettings::fromEnvironment(host.environment);
        kavrel::MockAuthService auth({}, {settings.demoAccessToken, settings.demoRefreshToken});
        const kavrel::AuthSession session = auth.demoSession(kavrel::MockAuthService::demoEmail);
        (void)stored->save(session);
        host.userDefaults->setBool(true, "kavrel_audio_setup_done");
        host.userDefaults->setBool(true, "kavrel_onboarding_seen:" + session.user.id);
        host.userDefaults->setBool(false, "kavrel_questionnaire_pending:" + session.user.id);
    }
    // Read in the background, as the keyring is.
    host.sessionStore = [stored](const std::string&) -> std::shared_ptr<kavrel::SessionStore> {
        return std::make_shared<kavrel::BackgroundSessionStore>(stored);
    };
    kavrel::KavrelApp application(std::move(host));
    if (const auto status = application.launch()) return *status;
    FirstFrameProbe probe(&application.mainWindow(), exitAtFrame, [&application] { return application.isReady(); });
    return QApplication::exec();
}

/// A private X server on a display it picks itself (`-displayfd`), never a fixed number.
class VirtualDisplay {
public:
    bool start(const std::string& xvfb) {
        int pipe[2];
        if (::pipe(pipe) != 0) return false;
        const std::string fd = std::to_string(pipe[1]);
        std::vector<std::string> arguments{xvfb,        "-displayfd", fd,      "-screen",  "0",
                                           "1600x1000x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        const bool spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        if (!spawned) {
            pid_ = 0;
            ::close(pipe[0]);
            return false;
        }
        // The server writes its display number and a newline once it takes clients.
        std::string number;
        char c = 0;
        while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipe[0]);
        if (number.empty()) return false;
        name_ = ":" + number;
        return true;
    }
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

struct Sample {
    double firstFrameMs = -1;
    double residentMB = -1;
};

enum class Kind { bare, signedOut, signedIn };

const char* label(Kind kind) {
    switch (kind) {
    case Kind::bare:
        return "bare Qt window";
    case Kind::signedOut:
        return "app signed out";
    case Kind::signedIn:
        return "app signed in";
    }
    return "";
}

Sample startOnce(Kind kind, const QString& platform, const QProcessEnvironment& base) {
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
    if (kind == Kind::bare) {
        process.start(QStringLiteral(KAVREL_BARE_WINDOW), {});
    } else {
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--child"),
                       kind == Kind::signedIn ? QStringLiteral("signed-in") : QStringLiteral("signed-out")});
    }
    Sample sample;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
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

void measure(const char* platformLabel, const QString& platform, const QProcessEnvironment& environment, int runs) {
    double bareFrame = 0, bareRss = 0;
    for (const Kind kind : {Kind::bare, Kind::signedOut, Kind::signedIn}) {
        std::vector<double> frames, rss;
        for (int run = 0; run < runs; ++run) {
            const Sample sample = startOnce(kind, platform, environment);
            frames.push_back(sample.firstFrameMs);
            rss.push_back(sample.residentMB);
        }
        const double frame = median(frames), memory = median(rss);
        std::printf("%-10s %-15s first frame %7.1f ms   idle RSS %6.1f MB", platformLabel, label(kind), frame, memory);
        if (kind == Kind::bare) {
            bareFrame = frame;
            bareRss = memory;
            std::printf("\n");
        } else {
            std::printf("   (x%.2f time, x%.2f memory)\n", frame / bareFrame, memory / bareRss);
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        const bool exitAtFrame = argc >= 4 && std::string(argv[3]) == "--exit-at-frame";
        return runApp(std::string(argv[2]) == "signed-in", exitAtFrame, argc, argv);
    }
    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 9;
    const auto environment = QProcessEnvironment::systemEnvironment();
    std::printf("median of %d starts each\n", runs);
    measure("offscreen", QStringLiteral("offscreen"), environment, runs);

    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::printf("xcb        Xvfb is not installed: skipped\n");
        return 0;
    }
    VirtualDisplay display;
    if (!display.start(xvfb.toStdString())) {
        std::printf("xcb        Xvfb did not start: skipped\n");
        return 0;
    }
    auto withDisplay = environment;
    withDisplay.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
    measure("xvfb", QStringLiteral("xcb"), withDisplay, runs);
    return 0;
}
