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
    if (known() && sample.start >= start() + stepSeconds) {
        if (!step_) {
            step_ = Step{arrival, 0, arrival};
            stepEarliest_.reset();
            // The earliest of the arrivals just before it (all but this one).
            stepBefore_ = lately_.empty() ? start() : lately_.front().start;
            for (const Sample& earlier : lately_) {
                stepBefore_ = std::min(stepBefore_, earlier.start);
            }
        }
        step_->last = arrival;
        if (arrival - step_->since >= stepOnsetSeconds) {
            stepEarliest_ = std::min(stepEarliest_.value_or(sample.start), sample.start);
            step_->size = *stepEarliest_ - stepBefore_;
        }
    } else {
        step_.reset();
    }
    lately_.push_back(sample);
    while (lately_.front().arrival < arrival - stepMeasureSeconds) {
        lately_.pop_front();
    }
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
        step_.reset();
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
    step_.reset();
    lately_.clear();
}

void StreamClock::skipped(std::size_t frames) {
    frames_ += frames;
    if (!step_) {
        return;
    }
    // The arrivals since the step counted too few frames: with the lost ones they lie where the
    // stream's time says.
    const double lost = static_cast<double>(frames) / sampleRate_;
    for (Sample& sample : lately_) {
        sample.start -= sample.arrival >= step_->since ? lost : 0;
    }
    for (Window* window : {&window_, &recent_}) {
        std::deque<Sample> samples;
        samples.swap(window->samples);
        for (Sample sample : samples) {
            if (sample.arrival >= step_->since) {
                sample.start -= lost;
            }
            window->add(sample);
        }
    }
    step_.reset();
}

}  // namespace kavrel
