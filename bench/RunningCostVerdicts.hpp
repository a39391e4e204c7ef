#pragma once

// The verdicts of a side-by-side measurement: both programs' figures, the application's against
// its reference's (a ratio, or the difference where the reference counted too little for one),
// window by window, and whether a recording stays within what it may cost.

#include "bench/SideBySideRunner.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kavrel::bench {

inline void printFigures(const char* label, const Figures& figures) {
    std::printf("%-38s cpu %8.3f s/min   wake-ups %8.1f /s   frames %6.1f /s\n", label, figures.cpuPerMinute().value,
                figures.wakeupsPerSecond().value, figures.framesPerSecond().value);
    for (const auto& window : figures.windows) {
        std::printf("%-38s   window \"%s\" %dx%d%s: %.1f frames/s\n", "", window.title.c_str(), window.width,
                    window.height, window.mapped ? "" : " (closed by now)",
                    static_cast<double>(window.frames) / figures.seconds);
    }
}

/// A reference counted as fewer of its units than this is too near none for a ratio: its own
/// rounding moves the ratio by a tenth or more, and anything is "many times" almost nothing.
constexpr long fewestForRatio = 10;

/// The application's figure against the reference's: a ratio, or the difference (in the figure's
/// unit) where the reference is near none.
inline std::string compared(const Rate& ours, const Rate& theirs, const char* format) {
    if (ours.value < 0 || theirs.value < 0) return "n/a";
    char text[64];
    if (theirs.counted >= fewestForRatio) {
        std::snprintf(text, sizeof text, "x%.2f", ours.value / theirs.value);
    } else {
        std::snprintf(text, sizeof text, format, ours.value - theirs.value);
    }
    return text;
}

/// Both processes' figures over the whole measurement, their ratios, and the CPU ratio of each
/// window with the least and the largest of them.
inline void printSideBySide(const char* ours, const char* theirs, const char* label, const SideBySide& measured) {
    const Figures our = measured.oursTotal();
    const Figures their = measured.theirsTotal();
    printFigures(ours, our);
    printFigures(theirs, their);
    std::printf("%-38s cpu %s   wake-ups %s   frames %s\n", label,
                compared(our.cpuPerMinute(), their.cpuPerMinute(), "%+.3f s/min").c_str(),
                compared(our.wakeupsPerSecond(), their.wakeupsPerSecond(), "%+.1f /s").c_str(),
                compared(our.framesPerSecond(), their.framesPerSecond(), "%+.1f /s").c_str());
    std::printf("%-38s cpu in each window of %.0f s:", "", windowSeconds);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < measured.ours.size(); ++i) {
        const Rate mine = measured.ours[i].cpuPerMinute();
        const Rate reference = measured.theirs[i].cpuPerMinute();
        std::printf(" %s", compared(mine, reference, "%+.3f s/min").c_str());
        if (mine.value >= 0 && reference.value > 0 && reference.counted >= fewestForRatio)
            ratios.push_back(mine.value / reference.value);
    }
    if (!ratios.empty()) {
        const auto [least, most] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("  (x%.2f to x%.2f)", *least, *most);
    }
    std::printf("\n");
}

/// What recording may cost against the recorder alone: the interface (the live indicator, the
/// record screen) adds at most half the recorder's CPU with the main window closed, at most as
/// much again with it shown.
constexpr double recordingClosedGoal = 1.5;
constexpr double recordingShownGoal = 2.0;

/// The recording's CPU against the recorder alone's in the same windows, over the whole
/// measurement; -1 when the recorder counted too few clock ticks for a ratio.
inline double recordingRatio(const SideBySide& measured) {
    const Rate app = measured.oursTotal().cpuPerMinute();
    const Rate recorder = measured.theirsTotal().cpuPerMinute();
    if (recorder.counted < fewestForRatio || app.value < 0 || recorder.value <= 0) return -1;
    return app.value / recorder.value;
}

/// Prints the recording's CPU against the recorder alone and whether it is within the goal; a
/// recorder measured as too few clock ticks for a ratio is judged as missed (run longer).
inline bool printRecordingGoal(const SideBySide& shown, const SideBySide& closed) {
    const double shownRatio = recordingRatio(shown);
    const double closedRatio = recordingRatio(closed);
    if (shownRatio < 0 || closedRatio < 0) {
        std::printf("goal: recording cpu at most x%.1f the recorder alone shown, x%.1f closed: not measured enough for "
                    "a ratio (run longer): MISSED\n",
                    recordingShownGoal, recordingClosedGoal);
        return false;
    }
    const bool met = shownRatio <= recordingShownGoal && closedRatio <= recordingClosedGoal;
    std::printf("goal: recording cpu at most x%.1f the recorder alone shown, x%.1f closed (each against the recorder "
                "in the same windows): x%.2f shown, x%.2f closed: %s\n",
                recordingShownGoal, recordingClosedGoal, shownRatio, closedRatio, met ? "met" : "MISSED");
    return met;
}

}  // namespace kavrel::bench
