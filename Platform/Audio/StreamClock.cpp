#include "Platform/Audio/StreamClock.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace kavrel {

StreamClock::StreamClock(int sampleRate, bool countsLosses)
    : sampleRate_(std::max(sampleRate, 1)), countsLosses_(countsLosses) {}

void StreamClock::arrived(std::size_t frames, double arrival) {
    // Without the server's readings its arrivals alone tell a stretch it lost: a step later of
    // their lower edge (the last arrivals from before it left the window) or a break.
    const std::optional<double> before = countsLosses_ && known() && !timed() ? std::optional(start()) : std::nullopt;
    addArrival(frames, arrival);
    if (before && !timed() && start() - *before >= arrivalLossSeconds) {
        countLost(start() - *before);
    }
}

void StreamClock::addArrival(std::size_t frames, double arrival) {
    frames_ += frames;
    const Sample sample{arrival, arrival - static_cast<double>(frames_) / sampleRate_};
    if (!known()) {
        firstArrival_ = arrival;
    }
    lastArrival_ = arrival;
    if (known() && sample.start > start() + breakSeconds && !timed()) {
        // Later than the stream's time by far: a break, unless it catches up soon.
        if (!lateSince_) {
            lateSince_ = arrival;
            lateStart_ = sample.start;
            lateFrame_ = frames_ - frames;
        }
        lateStart_ = std::min(lateStart_, sample.start);
        if (arrival - *lateSince_ < breakConfirmSeconds) {
            return;
        }
        window_.samples.clear();
        window_.samples.push_back({arrival, lateStart_});
        recent_.samples.clear();
        recent_.samples.push_back({arrival, lateStart_});
        firstArrival_ = *lateSince_;
        lateSince_.reset();
        return;
    }
    lateSince_.reset();
    window_.add(sample);
    recent_.add(sample);
}

void StreamClock::Window::add(const Sample& sample) {
    while (!samples.empty() && samples.back().start >= sample.start) {
        samples.pop_back();
    }
    samples.push_back(sample);
    while (samples.front().arrival < sample.arrival - seconds) {
        samples.pop_front();
    }
}

void StreamClock::Window::shiftFrom(double arrival, double shift) {
    // Kept as `add` keeps them: a sample that now starts no earlier than a later one goes.
    std::deque<Sample> shifted;
    for (Sample sample : samples) {
        sample.start -= sample.arrival >= arrival ? shift : 0.0;
        while (!shifted.empty() && shifted.back().start >= sample.start) {
            shifted.pop_back();
        }
        shifted.push_back(sample);
    }
    samples = std::move(shifted);
}

void StreamClock::countLost(double seconds) {
    const auto frames = static_cast<std::uint64_t>(std::max<long long>(std::llround(seconds * sampleRate_), 0));
    if (frames == 0) {
        return;
    }
    // The same moments, every frame from here on numbered that many later: every estimate of when
    // frame 0 was recorded moves earlier by as much.
    const double shift = static_cast<double>(frames) / sampleRate_;
    frames_ += frames;
    lost_ += frames;
    countedFrames_ += frames;
    for (Window* window : {&window_, &recent_}) {
        for (Sample& sample : window->samples) {
            sample.start -= shift;
        }
    }
    lateStart_ -= shift;
    for (ServerReading& reading : serverStarts_) {
        reading.start -= shift;
        reading.arrivalStart -= shift;  // (NaN stays NaN)
    }
    if (serverStart_) {
        *serverStart_ -= shift;
    }
}

std::uint64_t StreamClock::takeLost() { return std::exchange(lost_, 0); }

double StreamClock::timeOf(std::uint64_t index) const { return start() + static_cast<double>(index) / sampleRate_; }

double StreamClock::recentTimeOf(std::uint64_t index) const {
    return recent_.start() + static_cast<double>(index) / sampleRate_;
}

double StreamClock::indexAt(double time) const { return (time - start()) * sampleRate_; }

void StreamClock::restart() {
    window_.samples.clear();
    recent_.samples.clear();
    lateSince_.reset();
    serverStarts_.clear();
    serverStart_.reset();
    stepTakenWithin_ = 0;
}

double StreamClock::serverStartOf(const ServerTiming& timing) const {
    return timing.recordedAt - (static_cast<double>(frames_) + static_cast<double>(timing.framesAhead)) / sampleRate_;
}

namespace {
template <typename Iterator>
std::vector<double> serverStartsSorted(Iterator first, Iterator last) {
    std::vector<double> sorted;
    for (auto it = first; it != last; ++it) {
        sorted.push_back(it->start);
    }
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

template <typename Iterator>
double serverMedian(Iterator first, Iterator last) {
    const std::vector<double> sorted = serverStartsSorted(first, last);
    return sorted[sorted.size() / 2];
}

/// The second earliest start of the readings from `first` on (the only one when there is one),
/// among those within `clusterSeconds` of their median: readings farther off are no cluster of
/// the server's quanta but odd ones, however many there are.
template <typename Iterator>
double serverLowerEdge(Iterator first, Iterator last, double clusterSeconds) {
    const std::vector<double> sorted = serverStartsSorted(first, last);
    const double median = sorted[sorted.size() / 2];
    const auto near = std::lower_bound(sorted.begin(), sorted.end(), median - clusterSeconds);
    const auto rank = std::min<std::ptrdiff_t>(1, sorted.end() - near - 1);
    return *(near + rank);
}
}  // namespace

void StreamClock::addServerStart(double start) {
    serverStarts_.push_back({start, known() ? this->start() : std::nan(""), readingsTaken_++, lastArrival_});
    if (serverStarts_.size() > serverReadings) {
        serverStarts_.pop_front();
    }
    lastServerReading_ = lastArrival_;
    stepTakenWithin_ -= stepTakenWithin_ > 0 ? 1 : 0;
    serverBreak_ = 0;
    if (!serverStart_) {
        if (serverStarts_.size() >= serverReadingsNeeded) {
            serverStart_ = serverLowerEdge(serverStarts_.begin(), serverStarts_.end(), serverClusterSeconds);
        }
        return;
    }
    const auto far = [&](const ServerReading& reading) { return std::abs(reading.start - *serverStart_) > breakSeconds; };
    const auto recent = serverStarts_.end() - static_cast<std::ptrdiff_t>(std::min(serverBreakReadings, serverStarts_.size()));
    const bool after = start > *serverStart_;
    if (serverStarts_.size() >= serverBreakReadings && std::all_of(recent, serverStarts_.end(), [&](const ServerReading& reading) {
            return far(reading) && (reading.start > *serverStart_) == after;
        })) {
        takeServerBreak();
        return;
    }
    const double edge = serverLowerEdge(serverStarts_.begin(), serverStarts_.end(), serverClusterSeconds);
    *serverStart_ += std::clamp(edge - *serverStart_, -serverFollowSeconds, serverFollowSeconds);
}

double StreamClock::serverStep() const {
    if (!serverStart_ || serverStarts_.size() < 2 * serverRecentReadings || stepTakenWithin_ > 0) {
        return 0;
    }
    // Medians, not edges: the earliest cluster may be missing from a few readings by chance.
    const auto recent = serverStarts_.end() - static_cast<std::ptrdiff_t>(serverRecentReadings);
    return serverMedian(recent, serverStarts_.end()) - serverMedian(serverStarts_.begin(), recent);
}

double StreamClock::arrivalStep() const {
    // From before the recent readings began, by as much again as the arrivals' window: long
    // enough for them to show a step the recent readings show, short enough that an older move
    // of theirs (one already followed) is not taken for it.
    const std::size_t back = serverRecentReadings + serverArrivalReadings;
    if (!known() || serverStarts_.size() < back) {
        return 0;
    }
    const double then = serverStarts_[serverStarts_.size() - back].arrivalStart;
    return std::isnan(then) ? 0 : start() - then;
}

void StreamClock::takeServerStep(double counted) {
    const double step = serverStep();
    // The readings from before the step as they would have been read after it: the clusters
    // they show still count. The step shows once about half of the recent ones lie after it;
    // what is moved beyond those lies later than the rest, where the lower edge never looks.
    const auto after = std::min(serverAfterStepReadings, serverStarts_.size());
    for (auto it = serverStarts_.begin(); it != serverStarts_.end() - static_cast<std::ptrdiff_t>(after); ++it) {
        it->start += step;
    }
    // The arrivals' move is spent; and the next step shows only in readings all taken after this.
    for (ServerReading& reading : serverStarts_) {
        reading.arrivalStart = std::nan("");
    }
    stepTakenWithin_ = serverRecentReadings;
    if (countsLosses_ && counted > 0 && serverStart_) {
        // That much of the step is frames it lost: its time stays where it was for it (the time
        // follows the readings a little at a time; counted, they lie at the time again).
        const std::uint64_t before = frames_;
        countLost(std::min(counted, step));
        *serverStart_ += static_cast<double>(frames_ - before) / sampleRate_;
    }
}

double StreamClock::serverMove(double beyond) const {
    if (!serverStart_ || serverStarts_.size() < serverBreakReadings) {
        return 0;
    }
    double nearest = 0;
    for (auto it = serverStarts_.end() - static_cast<std::ptrdiff_t>(serverBreakReadings); it != serverStarts_.end(); ++it) {
        const double move = it->start - *serverStart_;
        if (std::abs(move) <= beyond || (nearest != 0 && (move > 0) != (nearest > 0))) {
            return 0;
        }
        nearest = nearest == 0 || std::abs(move) < std::abs(nearest) ? move : nearest;
    }
    return nearest;
}

void StreamClock::takeServerBreak() {
    if (!serverStart_ || serverStarts_.size() < serverBreakReadings) {
        return;
    }
    const double was = *serverStart_;
    serverStarts_.erase(serverStarts_.begin(), serverStarts_.end() - static_cast<std::ptrdiff_t>(serverBreakReadings));
    serverStart_ = serverLowerEdge(serverStarts_.begin(), serverStarts_.end(), serverClusterSeconds);
    serverBreak_ = *serverStart_ - was;
}

std::optional<double> StreamClock::latestServerStart() const {
    return serverStarts_.empty() ? std::nullopt : std::optional(serverStarts_.back().start);
}

double StreamClock::countLossAgainst(const std::vector<double>& othersLatest) {
    if (!countsLosses_ || othersLatest.empty() || serverStarts_.empty() || othersLatest.size() != relativeOthers_) {
        // Against other streams than before (or none): where it held still says nothing now.
        relative_.clear();
        relativeLevel_.reset();
        relativeCountedSeen_ = countedFrames_;
        relativeOthers_ = othersLatest.size();
        if (!countsLosses_ || othersLatest.empty() || serverStarts_.empty()) {
            return 0;
        }
    }
    if (countedFrames_ != relativeCountedSeen_) {
        // Counted elsewhere (a step taken, a break): its readings moved earlier by as much, and
        // so do those of the watch that showed it; where it held still stays.
        const double counted = static_cast<double>(countedFrames_ - relativeCountedSeen_) / sampleRate_;
        for (RelativeReading& reading : relative_) {
            reading.beyond -= relativeLevel_ && reading.beyond - *relativeLevel_ >= counted / 2 ? counted : 0.0;
        }
        relativeCountedSeen_ = countedFrames_;
    }
    const double latestOther = *std::max_element(othersLatest.begin(), othersLatest.end());
    relative_.push_back({serverStarts_.back().start - latestOther, serverStarts_.back().number});
    if (relative_.size() > 4 * promptReadings) {
        relative_.pop_front();
    }
    if (relative_.size() < promptReadings) {
        return 0;
    }
    // The last rounds agree, all but `promptOddReadings` (a reading a quantum late, of either
    // stream): the earliest of those that agree is where they hold still now.
    std::vector<double> last;
    for (auto it = relative_.end() - static_cast<std::ptrdiff_t>(promptReadings); it != relative_.end(); ++it) {
        last.push_back(it->beyond);
    }
    std::sort(last.begin(), last.end());
    const double median = last[last.size() / 2];
    const auto agreeing = std::count_if(last.begin(), last.end(), [&](double beyond) { return std::abs(beyond - median) <= promptSpreadSeconds; });
    if (agreeing + static_cast<std::ptrdiff_t>(promptOddReadings) < static_cast<std::ptrdiff_t>(last.size())) {
        return 0;
    }
    const double still = *std::find_if(last.begin(), last.end(), [&](double beyond) { return median - beyond <= promptSpreadSeconds; });
    if (!relativeLevel_ || still - *relativeLevel_ < promptLossSeconds) {
        relativeLevel_ = still;  // (a slow drift between the clocks, or a step earlier)
        return 0;
    }
    const double level = *relativeLevel_;
    const double lost = still - level;
    // Back from `from` over the rounds `belongs` takes, and over a few odd ones between them where
    // two more it takes lie before those (one alone may be an odd one itself, from before).
    const auto runBack = [&](std::deque<RelativeReading>::iterator from, const auto& belongs) {
        for (bool found = true; found;) {
            found = false;
            auto earlier = from;
            for (std::size_t odd = 0; odd <= promptOddReadings && earlier != relative_.begin() && !found; ++odd) {
                --earlier;
                found = belongs(*earlier) && (odd == 0 || (earlier != relative_.begin() && belongs(*std::prev(earlier))));
            }
            from = found ? earlier : from;
        }
        return from;
    };
    // The first reading that showed it: where the run at its new place began.
    const auto first = runBack(relative_.end(), [&](const RelativeReading& reading) {
        return std::abs(reading.beyond - still) <= promptSpreadSeconds;
    });
    // Stretches lost a few seconds apart: their earlier steps, told together with this one.
    const auto above = [&](const RelativeReading& reading) { return reading.beyond - level >= promptLossSeconds; };
    const auto rise = runBack(first, above);
    // Where the rounds before the rise held still (a reading or two off it at most at a time),
    // the rise is a stretch lost. Where they had left it for longer and come back, the server's
    // quanta place its readings in runs, and a run this long may still be chance: it is counted
    // once it lasted twice as long, longer than such runs. Until then its level is no new place
    // to hold still at: a stretch lost stays to be counted.
    const auto window = static_cast<std::ptrdiff_t>(2 * promptReadings);
    const auto lookedFrom = rise - std::min(window, rise - relative_.begin());
    std::size_t offRun = 0;
    bool heldStill = rise - lookedFrom >= window;
    for (auto it = lookedFrom; it != rise && heldStill; ++it) {
        offRun = above(*it) ? offRun + 1 : 0;
        heldStill = offRun <= promptOddReadings;
    }
    if (!heldStill && relative_.end() - rise < window) {
        return 0;
    }
    const std::uint64_t framesBefore = frames_;
    countLostBefore(lost, first->number);
    const double counted = static_cast<double>(frames_ - framesBefore) / sampleRate_;
    // The watch's rounds as its readings now are: the rise counted lies at the level again (its
    // earlier steps' readings, not moved, lie later, where they hold the time back from nothing).
    for (auto it = rise; it != relative_.end(); ++it) {
        it->beyond -= std::min(counted, std::max(it->beyond - level, 0.0));
    }
    relativeCountedSeen_ = countedFrames_;
    return counted;
}

void StreamClock::countLostBefore(double seconds, std::uint64_t number) {
    const auto frames = static_cast<std::uint64_t>(std::max<long long>(std::llround(seconds * sampleRate_), 0));
    const auto from = std::find_if(serverStarts_.begin(), serverStarts_.end(),
                                   [number](const ServerReading& reading) { return reading.number >= number; });
    if (frames == 0 || from == serverStarts_.end()) {
        return;
    }
    // The frames from the stretch on are numbered that many later, so they keep the time they
    // were recorded at; what came before it keeps its own.
    const double shift = static_cast<double>(frames) / sampleRate_;
    frames_ += frames;
    lost_ += frames;
    countedFrames_ += frames;
    const double since = from->arrival;
    for (auto it = from; it != serverStarts_.end(); ++it) {
        it->start -= shift;
    }
    window_.shiftFrom(since, shift);
    recent_.shiftFrom(since, shift);
    if (lateSince_ && *lateSince_ >= since) {
        lateStart_ -= shift;
    }
}

bool StreamClock::timed() const {
    return known() && serverStart_ && lastArrival_ - lastServerReading_ <= serverStaleSeconds;
}

double StreamClock::serverTimeOf(std::uint64_t index) const {
    return serverStart_.value_or(0) + static_cast<double>(index) / sampleRate_;
}

double StreamClock::serverIndexAt(double time) const { return (time - serverStart_.value_or(0)) * sampleRate_; }

}  // namespace kavrel
