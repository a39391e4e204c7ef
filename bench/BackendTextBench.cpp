// What the interface pays to show the longest texts the backend may send: a release note or a
// tip as long as the 4 MiB answer limit allows, from the text in memory (as the model holds it
// once the answer is read) to the widget built, laid out and painted on the interface thread.
// The targets: each case within 100 ms of CPU time and 10 MiB of resident memory. The time is
// the process's CPU time (every thread's, user and system), not the wall clock: it is the work
// the case costs, whatever else the machine is busy with.
//
//   build/bench/BackendTextBench [runs]
//   build/bench/BackendTextBench --case <name>
//
// Every case runs in a fresh process of its own (the second form; it prints its CPU milliseconds and
// the growth of its peak resident memory in KiB), after a warm-up that loads the fonts and
// builds a small note, so the figures are the long text's alone. The first form runs each case
// `runs` times (default 5) and prints the median time and the largest growth.

#include "bench/BenchArguments.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/Dashboard/TipBodyLabel.hpp"
#include "Kavrel/Features/Settings/UpdatesSettingsView.hpp"
#include "Kavrel/Features/Settings/WhatsNewSheet.hpp"
#include "KavrelCore/Updates/ReleaseNote.hpp"
#include "KavrelCore/Updates/UpdateStatus.hpp"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace kavrel;

namespace {

constexpr std::size_t answerLimit = 4u << 20;
constexpr double targetMs = 100;
constexpr long targetKiB = 10 * 1024;

std::string repeatedTo(const std::string& unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() + unit.size() <= bytes) text += unit;
    return text;
}

struct Case {
    const char* name;
    const char* what;
    std::function<std::unique_ptr<QWidget>()> build;
};

std::vector<ReleaseNote> notes;
std::string tip;
UpdateStatus status = UpdateStatus::unknown();

// Built and prepared before the measuring starts: the answer is in memory already.
void prepare(const std::string& name) {
    if (name == "note-lines") notes = {{"2.4.0", std::nullopt, "Nieuw", repeatedTo("- a\n", answerLimit)}};
    if (name == "note-markup")
        notes = {{"2.4.0", std::nullopt, "Nieuw", repeatedTo("**a** _b_ `c` [d](https://kavrey.example) ", answerLimit)}};
    if (name == "note-title") notes = {{repeatedTo("9.", answerLimit / 2), std::nullopt, repeatedTo("Titel ", answerLimit / 2), "- a"}};
    if (name == "tip") tip = repeatedTo("Een tip met **vet** en _schuin_. ", answerLimit);
    if (name == "version") {
        UpdatePolicy policy;
        policy.minimumSupportedVersion = "1.0.0";
        policy.latestVersion = repeatedTo("9.", answerLimit);
        status = UpdateStatus::updateAvailable(policy);
    }
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"note-lines", "release note of 1,048,576 bullet lines", [] {
             return std::make_unique<WhatsNewSheet>(notes, ExternalLinkOpener{});
         }},
        {"note-markup", "release note of one 4 MiB line full of markup", [] {
             return std::make_unique<WhatsNewSheet>(notes, ExternalLinkOpener{});
         }},
        {"note-title", "release note with a 2 MiB title and version", [] {
             return std::make_unique<WhatsNewSheet>(notes, ExternalLinkOpener{});
         }},
        {"tip", "dashboard tip of 4 MiB", [] {
             // What the tip card does with the tip it shows.
             auto label = std::make_unique<TipBodyLabel>(ExternalLinkOpener{});
             label->setMarkdown(TextCut::shown(tip, TextCut::tip));
             return label;
         }},
        {"version", "update status with a 4 MiB latest version", [] {
             // The status line of the updates page, as the page makes it.
             auto label = std::make_unique<KavrelLabel>(UpdatesSettingsView::statusLabel(status),
                                                        KavrelTextStyle::caption, KavrelColor::textSecondary);
             label->setWrapping(true);
             return label;
         }},
    };
    return all;
}

/// CPU time of this whole process so far, in milliseconds.
double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

// Builds, lays out at the dialog's width and paints, as the window does.
void show(QWidget& widget) {
    constexpr int width = 420;
    widget.resize(width, widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height());
    QImage image(QSize(width, std::clamp(widget.height(), 1, 4000)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image);
    QApplication::processEvents();
}

int runCase(const std::string& name) {
    const auto found = std::find_if(cases().begin(), cases().end(), [&](const Case& c) { return name == c.name; });
    if (found == cases().end()) {
        std::fprintf(stderr, "no case %s\n", name.c_str());
        return 2;
    }
    // Warm-up: fonts, the rich-text machinery, the layouts.
    notes = {{"1.0.0", std::nullopt, "Eerder", "- **een** [link](https://kavrey.example)\n- twee"}};
    tip = "Een **korte** tip.";
    for (const Case& c : cases()) show(*c.build());
    prepare(name);

    // The peak resident memory starts again from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmRSS");
    const double start = processCpuMs();
    {
        auto widget = found->build();
        show(*widget);
    }
    const double ms = processCpuMs() - start;
    const long grown = statusKiB("VmHWM") - before;
    std::printf("%.2f %ld\n", ms, grown);
    return 0;
}

bool runChild(const char* self, const char* name, double& ms, long& kib) {
    int pipe[2];
    if (::pipe(pipe) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<char*> argv{const_cast<char*>(self), const_cast<char*>("--case"), const_cast<char*>(name), nullptr};
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; spawned && (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    int status = 0;
    if (!spawned || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(out.c_str(), "%lf %ld", &ms, &kib) == 2;
}

const char* const usage =
    "usage: BackendTextBench [runs]\n"
    "       BackendTextBench --case <name>\n"
    "\n"
    "Shows the longest release note, tip, title and version a backend answer may carry (4 MiB) and\n"
    "measures each case in a fresh process: median CPU milliseconds of the process over `runs` (1 to\n"
    "99, default 5) and the largest growth of peak resident memory. Ends with status 1 when a case is\n"
    "over 100 ms or 10 MiB, or did not run. --case runs one case alone and prints its figures.\n";

}  // namespace

int main(int argc, char** argv) {
    const kavrel::bench::BenchArguments arguments(argc, argv, usage);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (arguments.at(1) == "--case") {
        arguments.allowAtMost(2);
        if (arguments.count() != 2) arguments.fail("--case takes the name of a case");
        QApplication app(argc, argv);
        return runCase(argv[2]);
    }
    arguments.allowAtMost(1);
    const int runs = static_cast<int>(arguments.integer(1, 5, 1, 99, "runs"));
    std::printf("%-12s %-48s %10s %12s  %s\n", "case", "text", "med CPU ms", "peak KiB", "targets 100 ms, 10 MiB");
    bool allWithin = true;
    for (const Case& c : cases()) {
        std::vector<double> times;
        long largest = 0;
        for (int i = 0; i < runs; ++i) {
            double ms = 0;
            long kib = 0;
            if (!runChild("/proc/self/exe", c.name, ms, kib)) {
                std::printf("%-12s the case did not run\n", c.name);
                return 1;
            }
            times.push_back(ms);
            largest = std::max(largest, kib);
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        const bool within = median < targetMs && largest < targetKiB;
        allWithin = allWithin && within;
        std::printf("%-12s %-48s %10.2f %12ld  %s\n", c.name, c.what, median, largest, within ? "within" : "OVER");
    }
    return allWithin ? 0 : 1;
}
