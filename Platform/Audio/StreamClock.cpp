#include "Platform/Audio/StreamClock.hpp"

#include <algorithm>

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
}

}  // namespace kavrel
