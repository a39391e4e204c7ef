// Start of the application: from process start to the main window's first painted frame with its
// content (the stored session read and the screen it decides built), and the memory of the idle
// window, signed out (the welcome screen) and signed in (the dashboard), against two yardsticks
// started the same way on the same machine, their starts taken in turn with the app's: a bare Qt
// Widgets window (bench/bare, linked against Qt Widgets alone), and the same bare window that
// reads the app's stored session from the keyring before it shows (what a signed-in start cannot
// do without). Each start is a fresh process; medians and spreads are printed. The first frame is
// timed three ways: the paint as the started program saw it, against the moment it was started;
// under Xvfb, the first drawing the X server reported (a damage object on the root window of a
// server nobody else draws on); and the whole wall time of a start that ends at its first frame,
// beside that start's CPU time (all its threads, as wait4 accounts for it), which shows how much
// of a slow start was the machine's load rather than the program's own work.
// The memory is read from outside, while the process still runs: its resident set (VmRSS of
// /proc/<pid>/status) and its proportional share (Pss of /proc/<pid>/smaps_rollup, shared
// library pages divided among the processes that map them). Runs on the offscreen platform, then
// under Xvfb (on a display it picks itself). The app starts as its program does
// (`runApplication`), deciding its backend itself (the mock one, for a build without a configured
// backend), with its own empty data, runtime and preferences folders, as a user's start does:
// signed in, it reads its session from the Secret Service's keyring, where the benchmark put it
// before the start, and the dashboard opens its level meters on the sound server. Usage below.

#include "bench/BenchArguments.hpp"
#include "bench/FirstDamageWatch.hpp"
#include "bench/FirstFrameProbe.hpp"
#include "bench/SpawnArrays.hpp"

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
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using kavrel::bench::FirstDamageWatch;
using kavrel::bench::FirstFrameProbe;
using kavrel::bench::monotonicNanoseconds;
using kavrel::bench::SpawnArrays;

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
    double firstFrameMs = -1;     // to the paint, as the started program saw it
    double firstDamageMs = -1;    // to the first drawing the X server reported (under Xvfb only)
    double exitAtFrameMs = -1;    // wall time of a start that ends at its first frame
    double exitAtFrameCpuMs = -1; // CPU time (user + system, every thread) of that start, from wait4
    double residentMiB = -1;      // VmRSS, read from outside
    double proportionalMiB = -1;  // Pss, read from outside
    std::string problem;          // why the start gave no figures, empty when it did
};

enum class Kind { bare, bareKeyring, signedOut, signedIn };
constexpr Kind kinds[] = {Kind::bare, Kind::bareKeyring, Kind::signedOut, Kind::signedIn};
constexpr int kindCount = 4;

const char* label(Kind kind) {
    switch (kind) {
    case Kind::bare:
        return "bare Qt window";
    case Kind::bareKeyring:
        return "bare + keyring";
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

/// A fresh user's folders for one start, and its session put in (or taken out of) the keyring.
struct PreparedStart {
    QTemporaryDir home;
    QProcessEnvironment environment;
    std::string problem;
};

void prepareStart(PreparedStart& start, Kind kind, const QString& platform, const QProcessEnvironment& base) {
    const QTemporaryDir& home = start.home;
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
    start.environment = environment;
    // The bare window with the keyring reads the signed-in app's item: it is there for it too.
    const bool signedIn = kind == Kind::signedIn || kind == Kind::bareKeyring;
    if (kind != Kind::bare &&
        !prepareSession(signedIn, std::filesystem::path(home.path().toStdString()) / "config" / "Kavrey" / "preferences.json")) {
        start.problem = "its session could not be put in the keyring";
    }
}

/// The program and arguments of one start (`exitAtFrame`: one that ends at its first frame).
std::vector<std::string> commandLine(Kind kind, bool exitAtFrame) {
    std::vector<std::string> arguments;
    if (kind == Kind::bare || kind == Kind::bareKeyring) {
        arguments.push_back(kind == Kind::bare ? KAVREL_BARE_WINDOW : KAVREL_BARE_KEYRING_WINDOW);
    } else {
        arguments.push_back(QCoreApplication::applicationFilePath().toStdString());
        arguments.push_back("--child");
    }
    if (exitAtFrame) arguments.push_back("--exit-at-frame");
    return arguments;
}

/// The session the start must say it was given ("session ..." on its output); nothing for the
/// bare window, which reads none.
std::optional<std::string> expectedSession(Kind kind) {
    switch (kind) {
    case Kind::bare:
        return std::nullopt;
    case Kind::signedOut:
        return "none";
    case Kind::bareKeyring:
    case Kind::signedIn:
        return "stored";
    }
    return std::nullopt;
}

/// One start that runs on: the time to its first frame (as it saw it, and as the X server saw
/// it when `damage` watches), then its memory after it idled, read from outside.
void startToRest(Kind kind, const QString& platform, const QProcessEnvironment& base, FirstDamageWatch* damage,
                 Sample& sample) {
    PreparedStart prepared;
    prepareStart(prepared, kind, platform, base);
    if (!prepared.problem.empty()) {
        sample.problem = prepared.problem;
        return;
    }
    QProcess process;
    process.setProcessEnvironment(prepared.environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (damage) {
        // The screen the last start left (its window gone, the root drawn again) settles first.
        QThread::msleep(200);
        damage->arm();
    }
    const auto started = monotonicNanoseconds();
    const auto command = commandLine(kind, false);
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i) arguments << QString::fromStdString(command[i]);
    process.start(QString::fromStdString(command[0]), arguments);
    // The child prints its first frame, then "rss" once it has idled; it runs on until ended,
    // so its memory is read here, from outside, while it is still there.
    bool idle = false;
    std::string session;  // what the start said the keyring gave it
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
    if (damage && damage->firstDamage() > 0) sample.firstDamageMs = (damage->firstDamage() - started) / 1e6;
    if (idle) {
        const std::string proc = "/proc/" + std::to_string(process.processId());
        sample.residentMiB = procKilobytesMiB(proc + "/status", "VmRSS");
        sample.proportionalMiB = procKilobytesMiB(proc + "/smaps_rollup", "Pss");
    }
    // Still running when its memory was read and ended when asked: the app through its own quit
    // (status 0), the bare windows, which keep no handler, by the signal itself.
    bool endedWell = false;
    const bool bare = kind == Kind::bare || kind == Kind::bareKeyring;
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (process.waitForFinished(10000)) {
            endedWell = bare ? process.exitStatus() == QProcess::CrashExit
                             : process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        } else {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    const auto expected = expectedSession(kind);
    const char* problem = !idle                                         ? "it never came to rest"
                          : sample.firstFrameMs < 0                     ? "it printed no first frame"
                          : damage && sample.firstDamageMs < 0          ? "the X server saw no frame of it"
                          : expected && session != *expected            ? "the keyring did not give it the session it should have"
                          : sample.residentMiB < 0 || sample.proportionalMiB < 0 ? "its memory could not be read"
                          : !endedWell                                  ? "it did not end well when asked"
                                                                        : nullptr;
    if (problem) {
        const QByteArray errors = process.readAllStandardError().trimmed();
        sample.problem = std::string(problem) + (errors.isEmpty() ? "" : ": " + errors.right(400).toStdString());
    }
}

/// A child that ran to its end, as the kernel accounted for it.
struct Ended {
    bool finished = false;    // it ended by itself within the time allowed
    int status = 0;           // its wait status
    double wallMs = -1;       // from just before the spawn to its end
    double cpuMs = -1;        // user + system time of all its threads (wait4)
};

/// Runs `arguments` with `environment`, its output and errors into `output` and `errors`, and
/// waits up to `timeoutMs` for its end (a pidfd, so the end is seen the moment it comes); one
/// that takes longer is killed.
Ended runToEnd(const std::vector<std::string>& arguments, const QProcessEnvironment& environment,
               const std::string& output, const std::string& errors, int timeoutMs) {
    std::vector<std::string> variables;
    for (const QString& variable : environment.toStringList()) variables.push_back(variable.toStdString());
    const SpawnArrays spawn(arguments, std::move(variables));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Ended ended;
    pid_t pid = 0;
    const auto started = monotonicNanoseconds();
    const bool spawned = posix_spawn(&pid, spawn.argv()[0], &actions, nullptr, spawn.argv(), spawn.envp()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return ended;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd end{pidfd, POLLIN, 0};
    ended.finished = pidfd >= 0 && ::poll(&end, 1, timeoutMs) == 1;
    const auto stopped = monotonicNanoseconds();
    if (!ended.finished) ::kill(pid, SIGKILL);
    rusage usage{};
    ::wait4(pid, &ended.status, 0, &usage);
    if (pidfd >= 0) ::close(pidfd);
    ended.wallMs = (stopped - started) / 1e6;
    ended.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return ended;
}

QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// One start that ends at its first frame: its whole wall time and its CPU time, from outside.
void startToFrame(Kind kind, const QString& platform, const QProcessEnvironment& base, Sample& sample) {
    PreparedStart prepared;
    prepareStart(prepared, kind, platform, base);
    if (!prepared.problem.empty()) {
        sample.problem = prepared.problem;
        return;
    }
    const QString outputFile = prepared.home.filePath(QStringLiteral("start-output"));
    const QString errorsFile = prepared.home.filePath(QStringLiteral("start-errors"));
    const Ended ended = runToEnd(commandLine(kind, true), prepared.environment, outputFile.toStdString(),
                                 errorsFile.toStdString(), 60000);
    const QByteArray output = fileText(outputFile);
    const auto expected = expectedSession(kind);
    const bool framed = output.contains("frame ");
    const bool sessionRight = !expected || output.contains(QByteArray("session ") + expected->c_str() + "\n");
    const char* problem = ended.wallMs < 0 ? "it could not be started"
                          : !ended.finished ? "it never reached its first frame"
                          : !WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0
                              ? "it did not end well at its first frame"
                          : !framed       ? "it printed no first frame"
                          : !sessionRight ? "the keyring did not give it the session it should have"
                                          : nullptr;
    if (problem) {
        const QByteArray errors = fileText(errorsFile).trimmed();
        sample.problem = std::string(problem) + (errors.isEmpty() ? "" : ": " + errors.right(400).toStdString());
        return;
    }
    sample.exitAtFrameMs = ended.wallMs;
    sample.exitAtFrameCpuMs = ended.cpuMs;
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
// How much longer than the bare window that reads the same secret first it may take: the
// keyring's answer is in both, so what is left is the app's own start.
constexpr double keyringStartGoalRatio = 1.3;

/// The signed-in app's figures on one platform.
struct SignedInFigures {
    double residentMedianMiB = -1;
    double residentLargestMiB = -1;
    double startRatio = -1;          // median time to the first frame over the bare window's
    double damageToKeyring = -1;     // median first drawing seen by the X server over the keyring reference's
    double exitToKeyring = -1;       // median wall time of a start to its first frame over the keyring reference's
};

/// "median (min–max)" of `values`.
std::string spread(const std::vector<double>& values, const char* format) {
    if (values.empty()) return "-";
    char text[96];
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    const std::string f = std::string(format) + " (" + format + "-" + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), median(values), *least, *most);
    return text;
}

/// The machine's load averages, as /proc/loadavg gives them ("1.00 2.00 3.00").
std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

/// Each start's figure over the reference's start of the same run: the pairs were taken side by
/// side, so their ratios show how far apart the two are whatever the load did meanwhile.
std::vector<double> pairedRatios(const std::vector<double>& app, const std::vector<double>& reference) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < app.size() && i < reference.size(); ++i) ratios.push_back(app[i] / reference[i]);
    return ratios;
}

/// Measures the four kinds on `platform`, their starts taken in turn so that a change in the
/// machine's load falls on all of them alike; false when a start gave no figures (said on
/// stderr). `damage` watches the X server the starts draw on, when there is one.
bool measure(const char* platformLabel, const QString& platform, const QProcessEnvironment& environment, int runs,
             FirstDamageWatch* damage, SignedInFigures& signedIn) {
    std::vector<double> frames[kindCount], damages[kindCount], exits[kindCount], cpu[kindCount], rss[kindCount],
        pss[kindCount];
    const std::string loadBefore = loadAverage();
    for (int run = 0; run < runs; ++run) {
        // The keyring reference and the signed-in app are taken one right after the other, each
        // first in every other run, so that a pair shares the machine's load of its moment and
        // neither gains from going first; the starts to rest come first, then the starts that
        // end at their first frame, in the same order.
        const bool appFirst = run % 2 == 1;
        const int order[kindCount] = {0, 2, appFirst ? 3 : 1, appFirst ? 1 : 3};
        Sample samples[kindCount];
        for (const bool toFrame : {false, true}) {
            for (const int k : order) {
                Sample& sample = samples[k];
                if (toFrame) {
                    startToFrame(kinds[k], platform, environment, sample);
                } else {
                    startToRest(kinds[k], platform, environment, damage, sample);
                }
                if (!sample.problem.empty()) {
                    std::fprintf(stderr, "%s %s, start %d: %s\n", platformLabel, label(kinds[k]), run + 1,
                                 sample.problem.c_str());
                    return false;
                }
            }
        }
        for (int k = 0; k < kindCount; ++k) {
            const Sample& sample = samples[k];
            frames[k].push_back(sample.firstFrameMs);
            if (damage) damages[k].push_back(sample.firstDamageMs);
            exits[k].push_back(sample.exitAtFrameMs);
            cpu[k].push_back(sample.exitAtFrameCpuMs);
            rss[k].push_back(sample.residentMiB);
            pss[k].push_back(sample.proportionalMiB);
        }
    }
    std::printf("%-10s load average (1, 5, 15 min) %s before, %s after\n", platformLabel, loadBefore.c_str(),
                loadAverage().c_str());
    constexpr int bare = 0, reference = 1;
    for (int k = 0; k < kindCount; ++k) {
        const double largest = *std::max_element(rss[k].begin(), rss[k].end());
        std::printf("%-10s %-15s first frame %s ms, drawn %s ms, start to frame and exit %s ms (CPU %s ms)\n",
                    platformLabel, label(kinds[k]), spread(frames[k], "%.1f").c_str(),
                    spread(damages[k], "%.1f").c_str(), spread(exits[k], "%.1f").c_str(),
                    spread(cpu[k], "%.1f").c_str());
        std::printf("%-10s %-15s idle RSS %.1f MiB (largest %.1f), PSS %.1f MiB", platformLabel, "", median(rss[k]),
                    largest, median(pss[k]));
        if (k != bare) {
            std::printf("; x%.2f RSS, x%.2f PSS of the bare window", median(rss[k]) / median(rss[bare]),
                        median(pss[k]) / median(pss[bare]));
        }
        std::printf("\n");
        if (k == bare) continue;
        std::printf("%-10s %-15s first frame x%.2f of the bare window's\n", platformLabel, "",
                    median(frames[k]) / median(frames[bare]));
        if (k == reference) continue;
        std::printf("%-10s %-15s against the bare window with the keyring, start by start: first frame x%s, drawn x%s, "
                    "to frame and exit x%s (CPU x%s)\n",
                    platformLabel, "", spread(pairedRatios(frames[k], frames[reference]), "%.2f").c_str(),
                    spread(pairedRatios(damages[k], damages[reference]), "%.2f").c_str(),
                    spread(pairedRatios(exits[k], exits[reference]), "%.2f").c_str(),
                    spread(pairedRatios(cpu[k], cpu[reference]), "%.2f").c_str());
    }
    const int app = 3;
    signedIn.residentMedianMiB = median(rss[app]);
    signedIn.residentLargestMiB = *std::max_element(rss[app].begin(), rss[app].end());
    signedIn.startRatio = median(frames[app]) / median(frames[bare]);
    signedIn.exitToKeyring = median(exits[app]) / median(exits[reference]);
    if (damage) signedIn.damageToKeyring = median(damages[app]) / median(damages[reference]);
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
    "Starts the bare Qt Widgets window, the same window reading the app's stored session from the\n"
    "keyring before it shows, the app signed out (welcome screen) and the app signed in (dashboard),\n"
    "in turn, each <runs> times afresh (default 9, 1 to 99), on the offscreen platform and then under\n"
    "Xvfb. It prints the median and the spread (min-max) of: the time from process start to the first\n"
    "painted frame with content as the started program saw it; under Xvfb, to the first drawing the X\n"
    "server reported; the wall time of a start that ends at its first frame and its CPU time (all its\n"
    "threads, from wait4); and the memory of the idle window 3 s later, read from outside while it runs\n"
    "(VmRSS of /proc/<pid>/status, Pss of /proc/<pid>/smaps_rollup); with the ratios to the bare window,\n"
    "and the app's start by start to the window that reads the keyring, the two taken one right after the\n"
    "other, each first in every other run; and the load average before and after. The app starts as a\n"
    "user's does: its session read from the Secret Service's keyring (put there before each signed-in\n"
    "start, taken out before each signed-out one), talking to the sound server. Both must answer, so\n"
    "run it through scripts/with-test-services.sh, which starts them privately. The app decides its\n"
    "backend itself, as a user's start does: measure a build without a configured backend (the mock one).\n"
    "Goals: the app signed in, at rest under Xvfb, at most 58 MiB resident (median); its first frame at\n"
    "most 1.5 times the bare window's time, offscreen and under Xvfb; and at most 1.3 times the window\n"
    "that reads the keyring (medians): a start to its first frame and exit offscreen and under Xvfb, and\n"
    "a start to its first drawing under Xvfb. The status is 1 when one is missed, or when a service is\n"
    "missing, Xvfb or a start fails.\n"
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
    if (!measure("offscreen", QStringLiteral("offscreen"), environment, runs, nullptr, offscreen)) return 1;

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
    FirstDamageWatch damage(display.name());
    if (!damage.ready()) {
        std::fprintf(stderr, "Xvfb reports no drawing (its damage extension): the goal is not measured\n");
        return 1;
    }
    auto withDisplay = environment;
    withDisplay.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
    if (!measure("xvfb", QStringLiteral("xcb"), withDisplay, runs, &damage, onX)) return 1;
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb ended during the measurements: the goal is not measured\n");
        return 1;
    }
    const bool memoryMet = onX.residentMedianMiB <= signedInGoalMiB;
    const bool startMet = offscreen.startRatio <= startGoalRatio && onX.startRatio <= startGoalRatio;
    const bool keyringStartMet = offscreen.exitToKeyring <= keyringStartGoalRatio &&
                                 onX.damageToKeyring <= keyringStartGoalRatio &&
                                 onX.exitToKeyring <= keyringStartGoalRatio;
    std::printf("goal: signed in at rest under Xvfb at most %.0f MiB resident: median %.1f MiB, largest %.1f MiB, %s\n",
                signedInGoalMiB, onX.residentMedianMiB, onX.residentLargestMiB, memoryMet ? "met" : "MISSED");
    std::printf("goal: signed in, first frame at most x%.1f the bare window's: x%.2f offscreen, x%.2f under Xvfb, %s\n",
                startGoalRatio, offscreen.startRatio, onX.startRatio, startMet ? "met" : "MISSED");
    std::printf("goal: signed in, at most x%.1f the bare window that reads the same secret (medians): start to frame "
                "and exit x%.2f offscreen, x%.2f under Xvfb; start to the first drawing under Xvfb x%.2f, %s\n",
                keyringStartGoalRatio, offscreen.exitToKeyring, onX.exitToKeyring, onX.damageToKeyring,
                keyringStartMet ? "met" : "MISSED");
    const bool met = memoryMet && startMet && keyringStartMet;
    return met ? 0 : 1;
}
