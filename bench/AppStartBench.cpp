// Start of the application: from process start to the main window's first painted frame with its
// content (the stored session read and the screen it decides built), and the memory of the idle
// window, signed out (the welcome screen) and signed in (the dashboard), against a bare Qt
// Widgets window (bench/bare, linked against Qt Widgets alone) started the same way on the same
// machine. Each start is a fresh process; the medians are printed. The memory is read from
// outside, while the process still runs: its resident set (VmRSS of /proc/<pid>/status) and its
// proportional share (Pss of /proc/<pid>/smaps_rollup, shared library pages divided among the
// processes that map them). Runs on the offscreen platform, then under Xvfb (on a display it picks
// itself). The app starts as its program does (`runApplication`), deciding its backend itself (the
// mock one, for a build without a configured backend), with its own empty data, runtime and
// preferences folders, as a user's start does: signed in, it reads its
// session from the Secret Service's keyring, where the benchmark put it before the start, and the
// dashboard opens its level meters on the sound server. Usage below.

#include "bench/BenchArguments.hpp"
#include "bench/FirstFrameProbe.hpp"

#include "Kavrel/App/ApplicationMain.hpp"
#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/Copy/StandardUserDefaults.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "KavrelCore/Support/UserDefaultsStore.hpp"
#include "Platform/Audio/PulseAudioSystem.hpp"
#include "Platform/SecretServiceSessionStore.hpp"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

/// One start of the application: the program's own start (`runApplication`, as `main` runs it),
/// watched for its first frame once it has launched.
int runApp(bool exitAtFrame, char* program) {
    char* arguments[] = {program, nullptr};
    std::unique_ptr<FirstFrameProbe> probe;
    return kavrel::runApplication(1, arguments, [&probe, exitAtFrame](kavrel::KavrelApp& application) {
        probe = std::make_unique<FirstFrameProbe>(&application.mainWindow(), exitAtFrame,
                                                  [&application] { return application.isReady(); });
        // Which start this was: whether the keyring gave the app a session.
        const auto tell = [&application] {
            std::printf("session %s\n", application.environment().sessionManager()->session() ? "stored" : "none");
            std::fflush(stdout);
        };
        if (application.isReady()) {
            tell();
        } else {
            QObject::connect(&application, &kavrel::KavrelApp::ready, &application, tell);
        }
    });
}

/// What a user signed in on this machine has before the app starts: the mock backend's
/// demonstration session in the keyring (the default collection of the Secret Service the
/// benchmark runs with), and the preferences of an account whose onboarding is done. Signed
/// out: no session item. False when the keyring did not take the session (said on stderr).
bool prepareSession(bool signedIn, const std::filesystem::path& preferencesFile) {
    kavrel::SecretServiceSessionStore keyring(
        kavrel::SecretServiceSessionStore::mockService,
        [](kavrel::LogLevel, const std::string& line) { std::fprintf(stderr, "keyring: %s\n", line.c_str()); });
    if (!signedIn) {
        keyring.clear();
        return true;
    }
    const auto settings = kavrel::MockBackendSettings::fromEnvironment();
    kavrel::MockAuthService auth({}, {settings.demoAccessToken, settings.demoRefreshToken});
    const kavrel::AuthSession session = auth.demoSession(kavrel::MockAuthService::demoEmail);
    keyring.save(session);
    if (!keyring.load()) {
        std::fprintf(stderr, "the keyring did not keep the session\n");
        return false;
    }
    const auto folder = preferencesFile.parent_path();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    auto logger = std::make_shared<kavrel::CoreLogger>(std::make_shared<kavrel::SystemClock>(), 10);
    kavrel::UserDefaultsStore preferences(preferencesFile, logger);
    preferences.setBool(true, "kavrel_audio_setup_done");
    preferences.setBool(true, "kavrel_onboarding_seen:" + session.user.id);
    preferences.setBool(false, "kavrel_questionnaire_pending:" + session.user.id);
    return true;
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
    // No backend variable: the app decides its backend as a user's start does (a build without
    // a configured backend settles on the mock one).
    environment.remove(QStringLiteral("KAVREL_BACKEND"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                     QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    Sample sample;
    if (kind != Kind::bare &&
        !prepareSession(kind == Kind::signedIn, std::filesystem::path(home.path().toStdString()) / "config" / "Kavrey" / "preferences.json")) {
        sample.problem = "its session could not be put in the keyring";
        return sample;
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const auto started = monotonicNanoseconds();
    if (kind == Kind::bare) {
        process.start(QStringLiteral(KAVREL_BARE_WINDOW), {});
    } else {
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    }
    // The child prints its first frame, then "rss" once it has idled; it runs on until ended,
    // so its memory is read here, from outside, while it is still there.
    bool idle = false;
    std::string session;  // what the app said the keyring gave it
    const auto deadline = monotonicNanoseconds() + 60'000'000'000LL;
    while (!idle && process.state() != QProcess::NotRunning && monotonicNanoseconds() < deadline) {
        process.waitForReadyRead(1000);
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("frame ")) sample.firstFrameMs = (line.mid(6).toLongLong() - started) / 1e6;
            if (line.startsWith("session ")) session = line.mid(8).toStdString();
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
                          : kind != Kind::bare && session != (kind == Kind::signedIn ? "stored" : "none")
                              ? "the keyring did not give it the session it should have"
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

// The resident memory the signed-in app may take at rest, on a real display server: the median,
// with room under 60 MiB for the starts that come out higher.
constexpr double signedInGoalMiB = 58;
// How much longer than the bare window's the signed-in app's start may take to its first frame.
constexpr double startGoalRatio = 1.5;

/// The signed-in app's figures on one platform.
struct SignedInFigures {
    double residentMedianMiB = -1;
    double residentLargestMiB = -1;
    double startRatio = -1;  // median time to the first frame over the bare window's
};

/// Measures the three kinds on `platform`, their starts taken in turn so that a change in the
/// machine's load falls on all three alike; false when a start gave no figures (said on stderr).
bool measure(const char* platformLabel, const QString& platform, const QProcessEnvironment& environment, int runs,
             SignedInFigures& signedIn) {
    constexpr Kind kinds[] = {Kind::bare, Kind::signedOut, Kind::signedIn};
    std::vector<double> frames[3], rss[3], pss[3];
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 3; ++k) {
            const Sample sample = startOnce(kinds[k], platform, environment);
            if (!sample.problem.empty()) {
                std::fprintf(stderr, "%s %s, start %d: %s\n", platformLabel, label(kinds[k]), run + 1,
                             sample.problem.c_str());
                return false;
            }
            frames[k].push_back(sample.firstFrameMs);
            rss[k].push_back(sample.residentMiB);
            pss[k].push_back(sample.proportionalMiB);
        }
    }
    const double bareFrame = median(frames[0]), bareRss = median(rss[0]), barePss = median(pss[0]);
    for (int k = 0; k < 3; ++k) {
        const double frame = median(frames[k]), resident = median(rss[k]), proportional = median(pss[k]);
        const double largest = *std::max_element(rss[k].begin(), rss[k].end());
        std::printf("%-10s %-15s first frame %7.1f ms   idle RSS %6.1f MiB (largest %5.1f)   PSS %6.1f MiB", platformLabel,
                    label(kinds[k]), frame, resident, largest, proportional);
        if (kinds[k] == Kind::bare) {
            std::printf("\n");
        } else {
            std::printf("   (x%.2f time, x%.2f RSS, x%.2f PSS)\n", frame / bareFrame, resident / bareRss,
                        proportional / barePss);
        }
        if (kinds[k] == Kind::signedIn) signedIn = {resident, largest, frame / bareFrame};
    }
    std::fflush(stdout);
    return true;
}

/// Whether the keyring and the sound server a user's start talks to are there (said on stderr
/// when not): without them the start measured would be one no user has.
bool servicesAnswer() {
    if (const auto keyring = kavrel::SecretServiceSessionStore::probe(); !keyring) {
        std::fprintf(stderr, "no Secret Service answers (%s): run it through scripts/with-test-services.sh\n",
                     keyring.error().c_str());
        return false;
    }
    if (!kavrel::PulseAudioSystem().isReachable()) {
        std::fprintf(stderr, "no sound server answers: run it through scripts/with-test-services.sh\n");
        return false;
    }
    return true;
}

constexpr const char* usage =
    "usage: bash scripts/with-test-services.sh build/bench/AppStartBench [runs]\n"
    "       AppStartBench --prepare signed-in|signed-out\n"
    "       AppStartBench --child [--exit-at-frame]\n"
    "\n"
    "Starts the bare Qt Widgets window, the app signed out (welcome screen) and the app signed in\n"
    "(dashboard), each <runs> times afresh (default 9, 1 to 99), on the offscreen platform and then\n"
    "under Xvfb, and prints the medians of: the time from process start to the first painted frame\n"
    "with content, and the memory of the idle window 3 s later, read from outside while it runs\n"
    "(VmRSS of /proc/<pid>/status, Pss of /proc/<pid>/smaps_rollup), with the ratios to the bare window;\n"
    "and the largest resident memory of the signed-in starts. The app starts as a user's does: its\n"
    "session read from the Secret Service's keyring (put there before each signed-in start, taken\n"
    "out before each signed-out one), talking to the sound server. Both must answer, so run it\n"
    "through scripts/with-test-services.sh, which starts them privately. The app decides its backend\n"
    "itself, as a user's start does: measure a build without a configured backend (the mock one).\n"
    "Goals: the app signed in, at rest under Xvfb, at most 58 MiB resident (median), and its first\n"
    "frame at most 1.5 times the bare window's time, offscreen and under Xvfb; the status is 1 when one\n"
    "is missed, or when a service is missing, Xvfb or a start fails.\n"
    "\n"
    "--prepare puts the mock backend's demonstration session in the keyring and marks its onboarding\n"
    "done in $XDG_CONFIG_HOME/Kavrey (signed-in), or takes the session out (signed-out).\n"
    "--child is one start of the app alone, exactly as the program starts: it prints \"session\n"
    "stored|none\", \"frame <monotonic ns>\" and, after 3 s at rest, \"rss <kB>\", and runs until it is\n"
    "ended (SIGTERM), for measuring from outside; with --exit-at-frame it ends right after the first\n"
    "frame, so its wall time is the time to it.\n";

}  // namespace

int main(int argc, char** argv) {
    const kavrel::bench::BenchArguments arguments(argc, argv, usage);
    if (arguments.at(1) == "--child") {
        arguments.allowAtMost(2);
        if (arguments.count() == 2 && arguments.at(2) != "--exit-at-frame") {
            arguments.fail("unknown option \"" + std::string(arguments.at(2)) + "\"");
        }
        return runApp(arguments.count() == 2, argv[0]);
    }
    if (arguments.at(1) == "--prepare") {
        arguments.allowAtMost(2);
        const auto state = arguments.at(2);
        if (state != "signed-in" && state != "signed-out") arguments.fail("--prepare takes signed-out or signed-in");
        if (!servicesAnswer()) return 1;
        return prepareSession(state == "signed-in", kavrel::standardPreferencesFile()) ? 0 : 1;
    }
    arguments.allowAtMost(1);
    const int runs = static_cast<int>(arguments.integer(1, 9, 1, 99, "runs"));
    if (!servicesAnswer()) return 1;
    QCoreApplication app(argc, argv);
    const auto environment = QProcessEnvironment::systemEnvironment();
    std::printf("median of %d starts each\n", runs);
    SignedInFigures offscreen, onX;
    if (!measure("offscreen", QStringLiteral("offscreen"), environment, runs, offscreen)) return 1;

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
    if (!measure("xvfb", QStringLiteral("xcb"), withDisplay, runs, onX)) return 1;
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb ended during the measurements: the goal is not measured\n");
        return 1;
    }
    const bool memoryMet = onX.residentMedianMiB <= signedInGoalMiB;
    const bool startMet = offscreen.startRatio <= startGoalRatio && onX.startRatio <= startGoalRatio;
    std::printf("goal: signed in at rest under Xvfb at most %.0f MiB resident: median %.1f MiB, largest %.1f MiB, %s\n",
                signedInGoalMiB, onX.residentMedianMiB, onX.residentLargestMiB, memoryMet ? "met" : "MISSED");
    std::printf("goal: signed in, first frame at most x%.1f the bare window's: x%.2f offscreen, x%.2f under Xvfb, %s\n",
                startGoalRatio, offscreen.startRatio, onX.startRatio, startMet ? "met" : "MISSED");
    const bool met = memoryMet && startMet;
    return met ? 0 : 1;
}
