#include "Platform/Audio/StreamClock.hpp"

#include <algorithm>

namespace kavrel {

StreamClock::StreamClock(int sampleRate) : sampleRate_(std::max(sampleRate, 1)) {}

void StreamClock::arrived(std::size_t frames, double arrival) {
    frames_ += frames;
    const Sample sample{arrival, arrival - static_cast<double>(frames_) / sampleRate_};
    if (samples_.empty()) {
        firstArrival_ = arrival;
    }
    lastArrival_ = arrival;
    if (!samples_.empty() && sample.start > start() + breakSeconds) {
        // Later than the stream's time by far: a break, unless it catches up soon.
        if (!lateSince_) {
            lateSince_ = arrival;
            lateStart_ = sample.start;
        }
        lateStart_ = std::min(lateStart_, sample.start);
        if (arrival - *lateSince_ < breakConfirmSeconds) {
            return;
        }
        samples_.clear();
        samples_.push_back({arrival, lateStart_});
        firstArrival_ = *lateSince_;
        lateSince_.reset();
        return;
    }
    lateSince_.reset();
    while (!samples_.empty() && samples_.back().start >= sample.start) {
        samples_.pop_back();
    }
    samples_.push_back(sample);
    while (samples_.front().arrival < arrival - windowSeconds) {
        samples_.pop_front();
    }
}

double StreamClock::timeOf(std::uint64_t index) const { return start() + static_cast<double>(index) / sampleRate_; }

double StreamClock::indexAt(double time) const { return (time - start()) * sampleRate_; }

void StreamClock::restart() {
    samples_.clear();
    lateSince_.reset();
}

}  // namespace kavrel
