#pragma once

// Arithmetic on where beeps played every half second lie in a recording: the steps off the beat
// between two beeps, the sound a voice lost (time gone, or silence where its sound was), where each beep lies in real time once a reader's
// own lost sound is put back, the offset of one voice's beeps against another's, and the same
// beeps in a recording and in a reader of its source, with what one lost beyond the other. Frames of
// 48 kHz throughout; a beep's onset is known to the detector's window.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kavrel::bench {

constexpr int rate = 48000;
constexpr double beat = 0.5;
constexpr auto beatFrames = static_cast<long>(beat * rate);
/// The beep detector's window: each onset lies within one window of where its beep began.
constexpr long onsetWindow = 240;
/// So a step between two beeps smaller than this is the detector's, not the recording's.
constexpr long stepResolution = 2 * onsetWindow;

struct Stretch {
    std::size_t start = 0;  // frame
    std::size_t frames = 0;
};

/// One voice as a recording holds it.
struct Track {
    std::vector<std::size_t> onsets;
    std::vector<Stretch> silences;   // its steady tone absent, between its first and last sound
    std::vector<std::pair<std::size_t, long>> steps;  // (onset, frames) where two beeps are not whole beats apart

    double silentSeconds(double from = 0, double to = 1e12) const {
        double total = 0;
        for (const auto& silence : silences) {
            const double at = static_cast<double>(silence.start) / rate;
            if (at >= from && at < to) total += static_cast<double>(silence.frames) / rate;
        }
        return total;
    }
    /// Time gone between two beeps (negative steps); `added` counts the positive ones instead.
    double steppedSeconds(bool added, double from = 0, double to = 1e12) const {
        double total = 0;
        for (const auto& [at, frames] : steps) {
            const double when = static_cast<double>(at) / rate;
            if (when >= from && when < to && (added ? frames > 0 : frames < 0)) total += std::abs(static_cast<double>(frames)) / rate;
        }
        return total;
    }
    /// Of its silent stretches, the time they put in: a stretch after which the next beep lies
    /// later by as much (time added there) held the voice up rather than taking the place of any
    /// of its sound. A time line that learns of a stretch it lost after the fact puts such a
    /// silence where it learnt of it; the sound lost is the time gone where it happened.
    double silencePuttingTimeIn(double from = 0, double to = 1e12) const {
        double total = 0;
        std::vector<bool> counted(silences.size(), false);
        for (const auto& [onset, frames] : steps) {
            // The silences in the beat before this beep share the time it added.
            auto added = frames > 0 ? static_cast<std::size_t>(frames) : 0;
            for (std::size_t i = 0; i < silences.size() && added > 0; ++i) {
                const Stretch& silence = silences[i];
                const std::size_t end = silence.start + silence.frames;
                const double at = static_cast<double>(silence.start) / rate;
                if (counted[i] || end > onset || end + static_cast<std::size_t>(beatFrames) < onset || at < from || at >= to) continue;
                counted[i] = true;
                const std::size_t put = std::min(silence.frames, added);
                added -= put;
                total += static_cast<double>(put) / rate;
            }
        }
        return total;
    }
    /// Of each silent stretch, the time it put in, as `silencePuttingTimeIn` shares it out over
    /// the whole track: worked out once for the many beat-long looks of a long run.
    std::vector<double> putInBySilence() const {
        std::vector<double> putIn(silences.size(), 0.0);
        for (const auto& [onset, frames] : steps) {
            auto added = frames > 0 ? static_cast<std::size_t>(frames) : 0;
            for (std::size_t i = 0; i < silences.size() && added > 0; ++i) {
                const Stretch& silence = silences[i];
                const std::size_t end = silence.start + silence.frames;
                if (putIn[i] > 0 || end > onset || end + static_cast<std::size_t>(beatFrames) < onset) continue;
                const std::size_t put = std::min(silence.frames, added);
                added -= put;
                putIn[i] = static_cast<double>(put) / rate;
            }
        }
        return putIn;
    }
    /// The voice's sound missing from it: time gone between beeps, and silence where its sound
    /// was (a silence that put time in took the place of none).
    double lostSeconds(double from = 0, double to = 1e12) const {
        return silentSeconds(from, to) - silencePuttingTimeIn(from, to) + steppedSeconds(false, from, to);
    }
};

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// A whole number of beats away is no move: what is left, between minus and plus half a beat.
inline double wrapped(double seconds) { return seconds - beat * std::round(seconds / beat); }

/// How far `apart` frames of two beeps are off the nearest whole number of beats (at least one),
/// and that number; none of beats when they are closer than half a beat.
struct BeatDistance {
    long beats = 0;
    long off = 0;
};
inline BeatDistance beatDistance(long apart) {
    const long beats = (apart + beatFrames / 2) / beatFrames;
    return {beats, apart - beats * beatFrames};
}

/// (onset, frames) for each beep that is not a whole number of beats after the one before it, by
/// more than the detector can tell: negative where time went missing, positive where it was added.
inline std::vector<std::pair<std::size_t, long>> beatSteps(const std::vector<std::size_t>& onsets) {
    std::vector<std::pair<std::size_t, long>> steps;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        const auto [beats, off] = beatDistance(static_cast<long>(onsets[i] - onsets[i - 1]));
        if (beats >= 1 && std::abs(off) > stepResolution) steps.emplace_back(onsets[i], off);
    }
    return steps;
}

/// The frames a reader lost between two beeps `apart` frames apart: all that is missing from the
/// nearest whole number of beats (at least one; a beep that a loss cut short goes unheard, and
/// two beats less what was lost remain). To the frame, not to the steps' resolution: a server
/// that drops one period of 10 ms at a time loses seconds over a long run, each drop below it.
/// Onsets lie on the detector's window grid, so one drop may show a window more or less than it
/// was, and the rest shows at a later one: summed, the drops come within a window of the truth.
inline long framesLostBetween(long apart) {
    const auto [beats, off] = beatDistance(apart);
    return beats >= 1 && off < 0 ? -off : 0;
}

/// Whether any of `silences` lies between the frames `from` and `to`.
inline bool silentBetween(const std::vector<Stretch>& silences, std::size_t from, std::size_t to) {
    return std::any_of(silences.begin(), silences.end(),
                       [&](const Stretch& silence) { return silence.start < to && silence.start + silence.frames > from; });
}

/// The frames a reader lost between two beeps `apart` frames apart, its steady tone sounding
/// throughout or not (`silent`). A reader only ever joins what it gets: a beep later than the
/// beat with no silence before it came after more than half a beat went missing, not after
/// time put in (a starved player puts time in as silence, which the reader keeps).
inline long framesReaderLostBetween(long apart, bool silent) {
    const auto [beats, off] = beatDistance(apart);
    if (beats >= 1 && off > stepResolution && !silent) return beatFrames - off;
    return framesLostBetween(apart);
}

/// Where each beep lies in real time: its onset plus all the reader lost up to it. A reader that
/// drops sound joins what it gets, so each of its beeps comes that much earlier than it sounded.
inline std::vector<std::size_t> realTimeOnsets(const std::vector<std::size_t>& onsets,
                                               const std::vector<Stretch>& silences = {}) {
    std::vector<std::size_t> placed;
    placed.reserve(onsets.size());
    std::size_t lost = 0;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        if (i > 0) {
            const bool silent = silentBetween(silences, onsets[i - 1], onsets[i]);
            lost += static_cast<std::size_t>(framesReaderLostBetween(static_cast<long>(onsets[i] - onsets[i - 1]), silent));
        }
        placed.push_back(onsets[i] + lost);
    }
    return placed;
}

/// A reader's track read as one that only joins: each step later than the beat with no silence
/// before it is the loss of more than half a beat (see `framesReaderLostBetween`).
inline void readAsJoined(Track& track) {
    for (auto& [onset, frames] : track.steps) {
        const auto at = std::lower_bound(track.onsets.begin(), track.onsets.end(), onset);
        const std::size_t previous = at == track.onsets.begin() ? onset : *(at - 1);
        if (frames > 0 && !silentBetween(track.silences, previous, onset)) frames -= beatFrames;
    }
}

/// The beeps that lie further than `limit` frames from where the beat after the beep before puts
/// them (a whole number of beats on, at least one): a jump of the recording's time line.
inline std::size_t stepsOver(const std::vector<std::size_t>& onsets, long limit) {
    std::size_t count = 0;
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        const long apart = static_cast<long>(onsets[i] - onsets[i - 1]);
        const long beats = std::max(1L, beatDistance(apart).beats);
        if (std::abs(apart - beats * beatFrames) > limit) ++count;
    }
    return count;
}

/// Where each of the computer's beeps lies against the microphone's nearest (seconds), by the
/// microphone beep's time.
inline std::vector<std::pair<double, double>> pairOffsets(const std::vector<std::size_t>& microphone,
                                                          const std::vector<std::size_t>& computer) {
    std::vector<std::pair<double, double>> pairs;
    for (const std::size_t at : microphone) {
        const auto next =
            std::lower_bound(computer.begin(), computer.end(), at > beatFrames / 2 ? at - beatFrames / 2 : 0);
        if (next == computer.end() || *next > at + beatFrames / 2) continue;
        pairs.emplace_back(static_cast<double>(at) / rate, (static_cast<double>(*next) - static_cast<double>(at)) / rate);
    }
    return pairs;
}

/// The offsets moved from where they started (the median of the first twenty). Each is taken
/// as the nearest to the one before it, a whole number of beats on or back: a feed that a
/// starved player moves by seconds over a run is followed beat after beat, not folded back into
/// half a beat either side.
inline std::vector<std::pair<double, double>> movedFromStart(std::vector<std::pair<double, double>> pairs) {
    if (pairs.empty()) return pairs;
    std::optional<double> before;
    std::vector<double> early;
    for (auto& [at, offset] : pairs) {
        offset = before ? *before + wrapped(offset - *before) : offset;
        before = offset;
        if (early.size() < 20) early.push_back(offset);
    }
    const double start = median(early);
    for (auto& [at, offset] : pairs) offset -= start;
    return pairs;
}

/// Offsets (time, offset) by the minute of their time: only the minutes that hold twenty or more,
/// as a minute cut short by the start or the stop says little.
inline std::map<int, std::vector<double>> perMinute(const std::vector<std::pair<double, double>>& offsets) {
    std::map<int, std::vector<double>> minutes;
    for (const auto& [at, offset] : offsets) minutes[static_cast<int>(at / 60)].push_back(offset);
    std::erase_if(minutes, [](const auto& minute) { return minute.second.size() < 20; });
    return minutes;
}

/// Where the beeps of `onsets` lie in the `seconds` after `from` against the beat of the last
/// beep before `before`: the median and the furthest, in seconds.
inline std::optional<std::pair<double, double>> placement(const std::vector<std::size_t>& onsets, double before,
                                                          double from, double seconds) {
    std::optional<std::size_t> reference;
    std::vector<double> offsets;
    for (const std::size_t onset : onsets) {
        const double at = static_cast<double>(onset) / rate;
        if (at < before) reference = onset;
        if (reference && at >= from && at < from + seconds) {
            offsets.push_back(wrapped((static_cast<double>(onset) - static_cast<double>(*reference)) / rate));
        }
    }
    if (offsets.empty()) return std::nullopt;
    double furthest = 0;
    for (const double offset : offsets) furthest = std::abs(offset) > std::abs(furthest) ? offset : furthest;
    return std::pair{median(offsets), furthest};
}

/// Each beep of a recording paired with the same beep in a reader of the same source, as (the
/// recording's onset, the reader's onset). `lead` (seconds) is roughly where the recording's start
/// lies in the reader: the beeps themselves place it within the beat, and from there each pair is
/// followed beep by beep, so that what either side lost or put in moves the next pair with it. A
/// beep the other side does not have within `reach` frames of its place is left unpaired (the
/// next beep is a beat away, so a pair moves by up to `reach` from the one before: a loaded
/// reader or recording loses tenths of a second at a time).
inline std::vector<std::pair<std::size_t, std::size_t>> sameBeeps(const std::vector<std::size_t>& ours,
                                                                  const std::vector<std::size_t>& reader, double lead,
                                                                  long reach = rate / 5) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (ours.empty() || reader.empty()) return pairs;
    // The reader's beep nearest to `frame`, and how far it lies from it.
    const auto nearest = [&](double frame) -> std::pair<std::size_t, double> {
        const auto next = std::lower_bound(reader.begin(), reader.end(), static_cast<std::size_t>(std::max(0.0, frame)));
        std::size_t best = next == reader.end() ? reader.back() : *next;
        if (next != reader.begin() && (next == reader.end() || frame - static_cast<double>(*(next - 1)) < static_cast<double>(*next) - frame)) {
            best = *(next - 1);
        }
        return {best, static_cast<double>(best) - frame};
    };
    // Within the beat: the median of the first beeps both hold, each taken to the nearest.
    std::vector<double> early;
    for (const std::size_t onset : ours) {
        if (early.size() >= 40) break;
        const auto [found, off] = nearest(static_cast<double>(onset) + lead * rate);
        if (std::abs(off) < static_cast<double>(beatFrames) / 2) early.push_back(off);
    }
    if (early.empty()) return pairs;
    double shift = lead * rate + median(early);
    for (const std::size_t onset : ours) {
        const auto [found, off] = nearest(static_cast<double>(onset) + shift);
        if (std::abs(off) > static_cast<double>(reach) || (!pairs.empty() && found <= pairs.back().second)) continue;
        pairs.emplace_back(onset, found);
        shift = static_cast<double>(found) - static_cast<double>(onset);
    }
    return pairs;
}

/// Stretches of one voice where a recording lost, or put in, more sound than a reader of the same
/// source did between the same two beeps: (recording seconds, seconds beyond the reader's).
struct BeyondReader {
    std::vector<std::pair<double, double>> cuts;   // sound missing that the reader has
    std::vector<std::pair<double, double>> added;  // time put in (a gap, or sound heard twice) the reader has not
    std::size_t beats = 0;                         // the beats judged

    static double total(const std::vector<std::pair<double, double>>& stretches) {
        double sum = 0;
        for (const auto& stretch : stretches) sum += stretch.second;
        return sum;
    }
    double cutSeconds() const { return total(cuts); }
    double addedSeconds() const { return total(added); }
};

/// Compares, beat by beat over the pairs of `sameBeeps` whose recording onset lies in [from, to)
/// seconds, what `ours` lost and put in against what `reader` did. A loss detected one beat over
/// on one side (it fell on a beep) is set against the other side's in the next or the one before;
/// what is left beyond `tolerance` seconds is the recording's own, and neighbouring beats of it
/// are one stretch.
inline BeyondReader beyondReader(const Track& ours, const Track& reader,
                          const std::vector<std::pair<std::size_t, std::size_t>>& pairs, double from, double to,
                          double tolerance) {
    BeyondReader result;
    std::vector<double> lost, added, at;
    // What a track lost in [from, to) seconds, its silences' put-in time shared out once.
    const auto lossOf = [](const Track& track, const std::vector<double>& putIn, double from, double to) {
        const auto first = std::lower_bound(track.silences.begin(), track.silences.end(), from * rate,
                                            [](const Stretch& silence, double frame) { return static_cast<double>(silence.start) < frame; });
        double total = track.steppedSeconds(false, from, to);
        for (auto it = first; it != track.silences.end() && static_cast<double>(it->start) < to * rate; ++it) {
            total += static_cast<double>(it->frames) / rate - putIn[static_cast<std::size_t>(it - track.silences.begin())];
        }
        return total;
    };
    const auto ourPutIn = ours.putInBySilence(), theirPutIn = reader.putInBySilence();
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        const auto [a, readerA] = pairs[i - 1];
        const auto [b, readerB] = pairs[i];
        const double begins = static_cast<double>(a) / rate;
        if (begins < from || begins >= to) continue;
        const double ourFrom = static_cast<double>(a + 1) / rate, ourTo = static_cast<double>(b + 1) / rate;
        const double theirFrom = static_cast<double>(readerA + 1) / rate, theirTo = static_cast<double>(readerB + 1) / rate;
        lost.push_back(lossOf(ours, ourPutIn, ourFrom, ourTo) - lossOf(reader, theirPutIn, theirFrom, theirTo));
        added.push_back(ours.steppedSeconds(true, ourFrom, ourTo) - reader.steppedSeconds(true, theirFrom, theirTo));
        at.push_back(begins);
    }
    result.beats = at.size();
    const auto stretches = [&](std::vector<double> beyond) {
        for (std::size_t k = 0; k < beyond.size(); ++k) {
            for (const std::size_t j : {k - 1, k + 1}) {
                if (j >= beyond.size() || beyond[k] <= 0 || beyond[j] >= 0) continue;
                const double taken = std::min(beyond[k], -beyond[j]);
                beyond[k] -= taken;
                beyond[j] += taken;
            }
        }
        std::vector<std::pair<double, double>> found;
        bool open = false;
        for (std::size_t k = 0; k < beyond.size(); ++k) {
            if (beyond[k] <= tolerance) {
                open = false;
                continue;
            }
            if (open) found.back().second += beyond[k]; else found.emplace_back(at[k], beyond[k]);
            open = true;
        }
        return found;
    };
    result.cuts = stretches(lost);
    result.added = stretches(added);
    return result;
}

}  // namespace kavrel::bench
