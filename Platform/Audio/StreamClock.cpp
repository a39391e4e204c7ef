#include "Platform/Audio/StreamClock.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrel {

StreamClock::StreamClock(int sampleRate) : sampleRate_(std::max(sampleRate, 1)) {}

void StreamClock::arrived(std::size_t frames, double arrival) {
    frames_ += frames;
    const Sample sample{arrival, arrival - static_cast<double>(frames_) / sampleRate_};
    if (!known()) {
        firstArrival_ = arrival;
    }
    lastArrival_ = arrival;
    if (known() && sample.start > start() + breakSeconds) {
        // Later than the stream's time by far: a break, unless it catches up soon.
        if (!lateSince_) {
            lateSince_ = arrival;
            lateStart_ = sample.start;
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
}

double StreamClock::serverStartOf(const ServerTiming& timing) const {
    return timing.recordedAt - (static_cast<double>(frames_) + static_cast<double>(timing.framesAhead)) / sampleRate_;
}

namespace {
/// The second earliest of `starts` (the only one when there is one).
double serverLowerEdge(const std::deque<double>& starts) {
    std::vector<double> sorted(starts.begin(), starts.end());
    const std::size_t rank = std::min<std::size_t>(1, sorted.size() - 1);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
    return sorted[rank];
}
}  // namespace

void StreamClock::addServerStart(double start) {
    serverStarts_.push_back(start);
    if (serverStarts_.size() > serverReadings) {
        serverStarts_.pop_front();
    }
    lastServerReading_ = lastArrival_;
    if (!serverStart_) {
        if (serverStarts_.size() >= serverReadingsNeeded) {
            serverStart_ = serverLowerEdge(serverStarts_);
        }
        return;
    }
    const auto far = [&](double reading) { return std::abs(reading - *serverStart_) > breakSeconds; };
    const auto recent = serverStarts_.end() - static_cast<std::ptrdiff_t>(std::min(serverBreakReadings, serverStarts_.size()));
    const bool after = start > *serverStart_;
    if (serverStarts_.size() >= serverBreakReadings &&
        std::all_of(recent, serverStarts_.end(), [&](double reading) { return far(reading) && (reading > *serverStart_) == after; })) {
        serverStarts_.erase(serverStarts_.begin(), recent);
        serverStart_ = serverLowerEdge(serverStarts_);
        return;
    }
    *serverStart_ += std::clamp(serverLowerEdge(serverStarts_) - *serverStart_, -serverFollowSeconds, serverFollowSeconds);
}

bool StreamClock::timed() const {
    return known() && serverStart_ && lastArrival_ - lastServerReading_ <= serverStaleSeconds;
}

double StreamClock::serverTimeOf(std::uint64_t index) const {
    return serverStart_.value_or(0) + static_cast<double>(index) / sampleRate_;
}

double StreamClock::serverIndexAt(double time) const { return (time - serverStart_.value_or(0)) * sampleRate_; }

}  // namespace kavrel
