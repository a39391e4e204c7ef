// Start of the application: from process start to the main window's first painted frame with its
// content (the stored session read and the screen it decides built), and the memory of the idle
// window, signed out (the welcome screen) and signed in (the dashboard), against a bare Qt
// Widgets window (bench/bare, linked against Qt Widgets alone) started the same way on the same
// machine. Each start is a fresh process; the medians are printed. The memory is read from
// outside, while the process still runs: its resident set (VmRSS of /proc/<pid>/status) and its
// proportional share (Pss of /proc/<pid>/smaps_rollup, shared library pages divided among the
// processes that map them). Runs on the offscreen platform, then under Xvfb (on a display it picks
// itself). The app runs on the mock backend with its own empty data, runtime and preferences
// folders; its session is kept in memory, stored or not as the state asks, so the machine's
// keyring decides nothing. Usage below.

#include "bench/BenchArguments.hpp"
#include "bench/FirstFrameProbe.hpp"

#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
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
#include <fstream>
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
    /// Whether the server still runs; one that has ended is reaped here.
    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
        pid_ = 0;
        return false;
    }

private:
    pid_t pid_ = 0;
    std::string name_;
};

struct Sample {
    double firstFrameMs = -1;
    double residentMiB = -1;      // VmRSS, read from outside
    double proportionalMiB = -1;  // Pss, read from outside
    std::string problem;          // why the start gave no figures, empty when it did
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

/// The "Key:  value kB" line of a /proc file, in MiB; -1 when the file or the key is missing.
double procKilobytesMiB(const std::string& path, const std::string& key) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with(key + ":")) return std::atof(line.c_str() + key.size() + 1) / 1024.0;
    }
    return -1;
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
    // The child prints its first frame, then "rss" once it has idled; it runs on until ended,
    // so its memory is read here, from outside, while it is still there.
    bool idle = false;
    const auto deadline = monotonicNanoseconds() + 60'000'000'000LL;
    while (!idle && process.state() != QProcess::NotRunning && monotonicNanoseconds() < deadline) {
        process.waitForReadyRead(1000);
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("frame ")) sample.firstFrameMs = (line.mid(6).toLongLong() - started) / 1e6;
            if (line.startsWith("rss ")) idle = true;
        }
    }
    if (idle) {
        const std::string proc = "/proc/" + std::to_string(process.processId());
        sample.residentMiB = procKilobytesMiB(proc + "/status", "VmRSS");
        sample.proportionalMiB = procKilobytesMiB(proc + "/smaps_rollup", "Pss");
    }
    // Still running when its memory was read and ended when asked: the app through its own quit
    // (status 0), the bare window, which keeps no handler, by the signal itself.
    bool endedWell = false;
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (process.waitForFinished(10000)) {
            endedWell = kind == Kind::bare ? process.exitStatus() == QProcess::CrashExit
                                           : process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        } else {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    const char* problem = !idle                         ? "it never came to rest"
                          : sample.firstFrameMs < 0     ? "it printed no first frame"
                          : sample.residentMiB < 0 || sample.proportionalMiB < 0 ? "its memory could not be read"
                          : !endedWell                  ? "it did not end well when asked"
                                                        : nullptr;
    if (problem) {
        const QByteArray errors = process.readAllStandardError().trimmed();
        sample.problem = std::string(problem) + (errors.isEmpty() ? "" : ": " + errors.right(400).toStdString());
    }
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The resident memory the signed-in app may take at rest, on a real display server.
constexpr double signedInGoalMiB = 60;

/// Measures the three kinds on `platform`; false when a start gave no figures (said on stderr).
/// `signedInResident` gets the signed-in app's median resident memory.
bool measure(const char* platformLabel, const QString& platform, const QProcessEnvironment& environment, int runs,
             double& signedInResident) {
    double bareFrame = 0, bareRss = 0, barePss = 0;
    for (const Kind kind : {Kind::bare, Kind::signedOut, Kind::signedIn}) {
        std::vector<double> frames, rss, pss;
        for (int run = 0; run < runs; ++run) {
            const Sample sample = startOnce(kind, platform, environment);
            if (!sample.problem.empty()) {
                std::fprintf(stderr, "%s %s, start %d: %s\n", platformLabel, label(kind), run + 1, sample.problem.c_str());
                return false;
            }
            frames.push_back(sample.firstFrameMs);
            rss.push_back(sample.residentMiB);
            pss.push_back(sample.proportionalMiB);
        }
        const double frame = median(frames), resident = median(rss), proportional = median(pss);
        std::printf("%-10s %-15s first frame %7.1f ms   idle RSS %6.1f MiB   PSS %6.1f MiB", platformLabel, label(kind),
                    frame, resident, proportional);
        if (kind == Kind::bare) {
            bareFrame = frame;
            bareRss = resident;
            barePss = proportional;
            std::printf("\n");
        } else {
            std::printf("   (x%.2f time, x%.2f RSS, x%.2f PSS)\n", frame / bareFrame, resident / bareRss,
                        proportional / barePss);
        }
        if (kind == Kind::signedIn) signedInResident = resident;
        std::fflush(stdout);
    }
    return true;
}

constexpr const char* usage =
    "usage: AppStartBench [runs]\n"
    "       AppStartBench --child signed-out|signed-in [--exit-at-frame]\n"
    "\n"
    "Starts the bare Qt Widgets window, the app signed out (welcome screen) and the app signed in\n"
    "(dashboard), each <runs> times afresh (default 9, 1 to 99), on the offscreen platform and then\n"
    "under Xvfb, and prints the medians of: the time from process start to the first painted frame\n"
    "with content, and the memory of the idle window 3 s later, read from outside while it runs\n"
    "(VmRSS of /proc/<pid>/status, Pss of /proc/<pid>/smaps_rollup), with the ratios to the bare window.\n"
    "Goal: the app signed in, at rest under Xvfb, at most 60 MiB resident; the status is 1 when it is\n"
    "missed, or when Xvfb or a start fails.\n"
    "\n"
    "--child is one start of the app alone: it prints \"frame <monotonic ns>\" and, after 3 s at rest,\n"
    "\"rss <kB>\", and runs until it is ended (SIGTERM), for measuring from outside; with\n"
    "--exit-at-frame it ends right after the first frame, so its wall time is the time to it.\n";

}  // namespace

int main(int argc, char** argv) {
    const kavrel::bench::BenchArguments arguments(argc, argv, usage);
    if (arguments.at(1) == "--child") {
        arguments.allowAtMost(3);
        const auto state = arguments.at(2);
        if (state != "signed-in" && state != "signed-out") arguments.fail("--child takes signed-out or signed-in");
        if (arguments.count() == 3 && arguments.at(3) != "--exit-at-frame") {
            arguments.fail("unknown option \"" + std::string(arguments.at(3)) + "\"");
        }
        return runApp(state == "signed-in", arguments.count() == 3, argc, argv);
    }
    arguments.allowAtMost(1);
    const int runs = static_cast<int>(arguments.integer(1, 9, 1, 99, "runs"));
    QCoreApplication app(argc, argv);
    const auto environment = QProcessEnvironment::systemEnvironment();
    std::printf("median of %d starts each\n", runs);
    double signedIn = -1;
    if (!measure("offscreen", QStringLiteral("offscreen"), environment, runs, signedIn)) return 1;

    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::fprintf(stderr, "Xvfb is not installed (scripts/setup.sh installs it): the goal is not measured\n");
        return 1;
    }
    VirtualDisplay display;
    if (!display.start(xvfb.toStdString())) {
        std::fprintf(stderr, "Xvfb did not start: the goal is not measured\n");
        return 1;
    }
    auto withDisplay = environment;
    withDisplay.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
    if (!measure("xvfb", QStringLiteral("xcb"), withDisplay, runs, signedIn)) return 1;
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb ended during the measurements: the goal is not measured\n");
        return 1;
    }
    const bool met = signedIn <= signedInGoalMiB;
    std::printf("goal: signed in at rest under Xvfb at most %.0f MiB resident: %.1f MiB, %s\n", signedInGoalMiB,
                signedIn, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
