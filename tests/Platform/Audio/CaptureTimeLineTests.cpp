// The time line of a capture of the microphone and the computer's sound: which stream paces it,
// how long the microphone waits for the other's sound, and what is handed over when. Every
// sample carries the number of its frame in its own stream, so the output shows what went with
// what. The streams arrive when the test says, on a clock the test sets.
#include "Platform/Audio/CaptureTimeLine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

using namespace kavrel;

namespace {

constexpr int lineRate = 48000;

/// One frame as it was handed over: the microphone's frame number (absent where it was silence
/// or missing), whether it was missing (its block without samples), and the tap's (absent where
/// it was silence).
struct HandedFrame {
    std::optional<std::uint64_t> microphone;
    bool microphoneMissing = false;
    std::optional<std::uint64_t> tap;
};

/// Work handed to it waits until the test runs it.
class HeldQueue final : public SerialQueue {
public:
    void async(std::function<void()> work) override { work_.push_back(std::move(work)); }
    void sync(const std::function<void()>& work) override { work(); }
    bool isCurrent() const override { return false; }
    std::shared_ptr<QueueTimer> after(double, std::function<void()>) override { return nullptr; }
    std::shared_ptr<QueueTimer> every(double, double, std::function<void()>) override { return nullptr; }
    int runAll() {
        int ran = 0;
        while (!work_.empty()) {
            auto work = std::move(work_.front());
            work_.pop_front();
            work();
            ++ran;
        }
        return ran;
    }

private:
    std::deque<std::function<void()>> work_;
};

class TimeLineTest : public ::testing::Test {
protected:
    void make(bool microphone, bool tap, std::shared_ptr<SerialQueue> queue = nullptr) {
        CaptureTimeLine::Layout layout;
        layout.sampleRate = lineRate;
        layout.hasMicrophone = microphone;
        layout.microphoneChannels = 1;
        layout.microphoneOpen = microphone;
        layout.hasTap = tap;
        layout.tapChannels = 1;
        line = CaptureTimeLine::make(layout, std::move(queue), [this](std::span<const AudioBlock> blocks) { take(blocks); },
                                     [this] { return now; });
        if (tap) {
            line->addStream(CaptureTimeLine::monitorKey);
        }
    }

    void take(std::span<const AudioBlock> blocks) {
        ++handOvers;
        const AudioBlock* microphone = line && blocks.size() == 2 ? &blocks[0] : nullptr;
        const AudioBlock* tap = blocks.size() == 2 ? &blocks[1] : nullptr;
        if (blocks.size() == 1) {
            (expectTapOnly ? tap : microphone) = &blocks[0];
        }
        const AudioBlock& any = blocks.front();
        ages.push_back(any.age);
        blockEnds.push_back(now - any.age);
        for (int i = 0; i < any.frames; ++i) {
            HandedFrame frame;
            if (microphone != nullptr && microphone->samples == nullptr) {
                frame.microphoneMissing = true;
            } else if (microphone != nullptr && microphone->samples[i] != 0.0f) {
                frame.microphone = static_cast<std::uint64_t>(microphone->samples[i]) - 1;
            }
            if (tap != nullptr && tap->samples[i] != 0.0f) {
                frame.tap = static_cast<std::uint64_t>(tap->samples[i]) - 1;
            }
            frames.push_back(frame);
        }
    }

    /// `count` frames numbered on from `first` (as 1 + the number: silence is 0).
    static std::vector<float> numbered(std::uint64_t first, std::size_t count) {
        std::vector<float> samples(count);
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = static_cast<float>(first + i + 1);
        }
        return samples;
    }

    /// Both streams recorded from time 0 in pieces of `micPiece` and `tapPiece` frames, each
    /// arriving `micLate` and `tapLate` after its last frame was recorded; the microphone records
    /// nothing between `micStopsAt` and `micStopsAt + micStopsFor` (its frames number on). Runs
    /// until `seconds`.
    void play(double seconds, std::size_t micPiece, double micLate, std::size_t tapPiece, double tapLate,
              double micStopsAt = -1, double micStopsFor = 0) {
        const auto micTime = [&](std::uint64_t frame) {
            const double time = static_cast<double>(frame) / lineRate;
            return micStopsAt >= 0 && time >= micStopsAt ? time + micStopsFor : time;
        };
        for (;;) {
            double micArrival = micTime(micSent + micPiece) + micLate;
            double tapArrival = static_cast<double>(tapSent + tapPiece) / lineRate + tapLate;
            tapArrival += tapPausedAt >= 0 && tapArrival - tapLate >= tapPausedAt ? tapPausedFor : 0.0;
            if (micReader) {
                micArrival = micReader(micArrival);
            }
            if (tapReader) {
                tapArrival = tapReader(tapArrival);
            }
            now = std::min(micArrival, tapArrival);
            if (now > seconds) {
                return;
            }
            if (micArrival <= tapArrival) {
                line->microphoneArrived(numbered(micSent, micPiece).data(), micPiece, now);
                micSent += micPiece;
            } else {
                line->streamArrived(CaptureTimeLine::monitorKey, numbered(tapSent, tapPiece).data(), tapPiece, now);
                tapSent += tapPiece;
            }
            if (afterArrival) {
                afterArrival();
            }
        }
    }

    /// The worst distance, once settled, of each of the tap's frames from the microphone's frame
    /// `lateBy` seconds after it; and how many of the tap's frames were silence.
    std::pair<std::int64_t, std::size_t> tapAgainstMicrophone(double lateBy) const {
        std::int64_t worst = 0;
        std::size_t silent = 0;
        for (std::size_t i = 12 * lineRate; i < frames.size(); ++i) {
            if (!frames[i].tap) {
                ++silent;
                continue;
            }
            const std::int64_t expected = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(std::llround(lateBy * lineRate));
            worst = std::max(worst, std::abs(static_cast<std::int64_t>(*frames[i].tap) - expected));
        }
        return {worst, silent};
    }

    std::shared_ptr<CaptureTimeLine> line;
    double now = 0;
    bool expectTapOnly = false;
    std::uint64_t micSent = 0;
    std::uint64_t tapSent = 0;
    std::vector<HandedFrame> frames;
    std::vector<double> ages;
    std::vector<double> blockEnds;
    int handOvers = 0;
    std::function<void()> afterArrival;  // after each piece that arrived
    /// When a piece that the server had ready at the given moment was read (none: at once).
    std::function<double(double)> micReader;
    std::function<double(double)> tapReader;
    /// The tap records nothing between these two moments either (the server's graph paused).
    double tapPausedAt = -1;
    double tapPausedFor = 0;
};

}  // namespace

// The computer's sound comes in its own pieces, later than the microphone's: the microphone waits
// for it, so none of it is silence, and each frame goes with the one recorded at the same moment.
TEST_F(TimeLineTest, TheMicrophoneWaitsForTheSoundOfTheSameMomentAndTheBlocksSayHowOldTheyAre) {
    make(true, true);
    play(30, 4800, 0.005, 960, 0.060);
    ASSERT_GT(frames.size(), 29u * lineRate);
    std::size_t silent = 0;
    std::int64_t worst = 0;
    // Each clock is read from when its pieces arrive, so the computer's sound, which arrives 55 ms
    // later after its recording than the microphone's, is taken as that much later: it stays
    // there, within a few frames.
    const auto lateBy = static_cast<std::int64_t>(0.055 * lineRate);
    for (std::size_t i = 12 * lineRate; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].microphone);
        EXPECT_EQ(*frames[i].microphone, i);  // the time line is the microphone's, whole
        if (!frames[i].tap) {
            ++silent;
            continue;
        }
        worst = std::max(worst, std::abs(static_cast<std::int64_t>(i) - static_cast<std::int64_t>(*frames[i].tap) - lateBy));
    }
    EXPECT_EQ(silent, 0u);
    EXPECT_LE(worst, 0.002 * lineRate);
    // A block's age is the time from its last frame's recording to its hand-over.
    for (std::size_t i = 0; i < ages.size(); ++i) {
        EXPECT_GE(ages[i], 0.0);
    }
    EXPECT_NEAR(blockEnds.back(), static_cast<double>(frames.size()) / lineRate, 0.01);
}

// A microphone that delivers nothing at all (a suspended source) must not stop the capture: after
// a while the monitor paces with the microphone silent (it is still there: not missing), and when
// the microphone delivers again it paces again. The time line stays as long as the time it
// covers, nothing given twice.
TEST_F(TimeLineTest, AMicrophoneThatDeliversNothingLeavesTheMonitorPacingUntilItDeliversAgain) {
    make(true, true);
    play(20, 4800, 0.005, 960, 0.005, 6, 5);
    ASSERT_FALSE(frames.empty());
    std::size_t silent = 0;
    std::size_t missing = 0;
    std::size_t withoutTap = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        silent += frames[i].microphone || frames[i].microphoneMissing ? 0 : 1;
        missing += frames[i].microphoneMissing ? 1 : 0;
        withoutTap += frames[i].tap ? 0 : 1;
    }
    // Silence for the five seconds it recorded nothing (once it counted as silent, what the monitor
    // held went on without it, so the time stays whole).
    EXPECT_NEAR(static_cast<double>(silent) / lineRate, 5.0, 0.15);
    EXPECT_EQ(missing, 0u);
    EXPECT_LE(static_cast<double>(withoutTap) / lineRate, 0.02);
    EXPECT_NEAR(static_cast<double>(frames.size()) / lineRate, 20.0, 1.2);  // less what still waits
    // The computer's sound goes on without a gap or a repeat.
    std::optional<std::uint64_t> previous;
    for (const HandedFrame& frame : frames) {
        if (frame.tap && previous) {
            EXPECT_LE(*frame.tap, *previous + 2);
            EXPECT_GE(*frame.tap + 1, *previous);
        }
        if (frame.tap) {
            previous = frame.tap;
        }
    }
    EXPECT_TRUE(line->microphonePaces());
    EXPECT_TRUE(frames.back().microphone);
}

TEST_F(TimeLineTest, AMicrophoneThatGoesAwayHandsThePaceToTheMonitorAtOnce) {
    make(true, true);
    play(4, 4800, 0.005, 960, 0.005);
    line->microphoneLost();
    EXPECT_FALSE(line->microphonePaces());
    const std::size_t before = frames.size();
    // Only the monitor now: its sound goes out with the microphone missing.
    for (int piece = 0; piece < 50; ++piece) {
        now += 0.02;
        line->streamArrived(CaptureTimeLine::monitorKey, numbered(tapSent, 960).data(), 960, now);
        tapSent += 960;
    }
    ASSERT_GT(frames.size(), before + lineRate / 2);
    EXPECT_TRUE(frames.back().microphoneMissing);
    EXPECT_TRUE(frames.back().tap);
}

// Stopping hands over what still waited for the other stream, that stream's part as silence, and
// nothing ever after.
TEST_F(TimeLineTest, FinishingHandsOverWhatWaitsAndNothingAfter) {
    make(true, true);
    now = 0.3;
    line->microphoneArrived(numbered(0, 14400).data(), 14400, now);  // the tap's sound never came
    EXPECT_TRUE(frames.empty());
    line->releaseAll();
    line->finish();
    ASSERT_EQ(frames.size(), 14400u);
    EXPECT_FALSE(frames.back().tap);
    EXPECT_EQ(*frames.back().microphone, 14399u);
    line->microphoneArrived(numbered(14400, 4800).data(), 4800, now + 0.1);
    line->releaseAll();
    EXPECT_EQ(frames.size(), 14400u);
}

// With a queue of its own, the sound goes over in stretches of at least 50 ms, however small the
// pieces that arrive: fewer wake-ups of the receiving thread.
TEST_F(TimeLineTest, HandsOverOnAQueueInStretchesOfAtLeastFiftyMilliseconds) {
    auto queue = std::make_shared<HeldQueue>();
    make(true, false, queue);
    int drains = 0;
    for (int piece = 0; piece < 200; ++piece) {  // two seconds in 10 ms pieces
        now += 0.01;
        line->microphoneArrived(numbered(static_cast<std::uint64_t>(piece) * 480, 480).data(), 480, now);
        drains += queue->runAll();
    }
    EXPECT_LE(drains, 40);
    EXPECT_GE(frames.size(), 2u * lineRate - static_cast<std::size_t>(CaptureTimeLine::batchSeconds * lineRate));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(*frames[i].microphone, i);
    }
}

// When the receiving thread is held up (a loaded machine), the sound piles up until it runs again
// and then goes over whole; the room that took is given back afterwards, so a long recording
// does not keep the largest hold-up it met for the rest of its run (nor one in each buffer).
TEST_F(TimeLineTest, AHeldUpReceiverGetsTheWholeBacklogAndItsRoomIsGivenBackAfterwards) {
    auto queue = std::make_shared<HeldQueue>();
    make(true, true, queue);
    const auto piece = [&] {
        now += 0.01;
        line->microphoneArrived(numbered(micSent, 480).data(), 480, now);
        micSent += 480;
        line->streamArrived(CaptureTimeLine::monitorKey, numbered(tapSent, 480).data(), 480, now);
        tapSent += 480;
    };
    const auto steadily = [&](int pieces) {
        for (int i = 0; i < pieces; ++i) {
            piece();
            queue->runAll();
        }
    };
    const std::size_t keptBytes = static_cast<std::size_t>(CaptureTimeLine::keptSeconds * lineRate) * 2 * sizeof(float);
    steadily(300);
    const std::size_t steadyBytes = line->bufferedBytes();
    EXPECT_LE(steadyBytes, keptBytes);
    // Two hold-ups of five seconds each, the second after a short steady stretch: each backlog
    // lands in the other of the two buffers that take turns.
    for (int holdUp = 0; holdUp < 2; ++holdUp) {
        for (int i = 0; i < 500; ++i) piece();
        EXPECT_GE(line->bufferedBytes(), std::size_t{4} * lineRate * 2 * sizeof(float));
        queue->runAll();
        steadily(20);
    }
    steadily(100);
    EXPECT_LE(line->bufferedBytes(), keptBytes);
    // Nothing was lost or repeated on the way.
    ASSERT_GE(frames.size(), 14u * lineRate);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(*frames[i].microphone, i);
    }
}

// The server's timing, asked of both streams at once: taken in only once both answered, so that a
// pause of the server's graph (both streams recorded later than their counts say) never stands in
// one stream's time without the other's, not even while data arrives between the two answers; and
// not at all when one of them could not answer, where the arrivals place the streams as before.
TEST_F(TimeLineTest, TheServersTimingOfBothStreamsIsTakenInTogetherOrNotAtAll) {
    enum class Answer { both, microphoneLater, monitorUnusable, microphoneSilent };
    struct Row {
        const char* what;
        Answer answer;
        double lateBy;  // where the tap's frames end up against the microphone's
    };
    const Row rows[] = {
        // The computer's sound is read 55 ms later than the microphone's, yet it was recorded at
        // the same moment: the server's count says so.
        {"both answer", Answer::both, 0},
        {"the microphone answers after more sound came", Answer::microphoneLater, 0},
        {"the monitor's answer unusable", Answer::monitorUnusable, 0.055},
        {"the microphone never answers", Answer::microphoneSilent, 0.055},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        make(true, true);
        now = 0;
        micSent = 0;
        tapSent = 0;
        frames.clear();
        double nextRound = 1;
        bool microphoneOwed = false;
        // From 30 s on the graph paused for 300 ms: every frame after that was recorded that
        // much later than its count says, in both streams.
        const auto reading = [&](std::uint64_t sent) {
            const double written = std::floor(now * lineRate);
            const double recorded = written / lineRate + (now >= 30.3 ? 0.3 : 0);
            return ServerTiming{recorded, static_cast<std::int64_t>(written) - static_cast<std::int64_t>(sent)};
        };
        afterArrival = [&] {
            if (microphoneOwed) {
                microphoneOwed = false;
                line->serverTimingArrived(CaptureTimeLine::microphoneKey, reading(micSent));
            }
            if (now < nextRound) {
                return;
            }
            nextRound += 1;
            line->serverTimingAsked({CaptureTimeLine::microphoneKey, CaptureTimeLine::monitorKey});
            line->serverTimingArrived(CaptureTimeLine::monitorKey, row.answer == Answer::monitorUnusable
                                                                       ? std::nullopt
                                                                       : std::optional(reading(tapSent)));
            if (row.answer == Answer::microphoneLater) {
                microphoneOwed = true;
            } else if (row.answer != Answer::microphoneSilent) {
                line->serverTimingArrived(CaptureTimeLine::microphoneKey, reading(micSent));
            }
        };
        play(60, 4800, 0.005, 960, 0.060);
        afterArrival = nullptr;
        ASSERT_GT(frames.size(), 59u * lineRate);
        const auto [worst, silent] = tapAgainstMicrophone(row.lateBy);
        EXPECT_LE(worst, 0.002 * lineRate);
        EXPECT_EQ(silent, 0u);
    }
}

// The reader falls behind while the server still delivers: for a few hundred milliseconds every
// piece is read `late` after the server had it, then what waited comes in one burst. Nothing broke
// off: the computer's sound stays where it was against the microphone (within the dead band), and
// none of what the server delivered is dropped or given as silence, in either voice, with the
// server's readings of its timing and without them, whichever stream the reader is late with.
TEST_F(TimeLineTest, AReaderThatFallsBehindWhileTheServerDeliversMovesNothingAndLosesNothing) {
    enum class Late { tap, microphone, both };
    struct Row {
        double late;
        double lasting;
        Late which;
    };
    const Row rows[] = {
        {0.3, 0.3, Late::tap},        {0.6, 0.4, Late::tap},        {0.6, 0.8, Late::tap},  {1.2, 0.3, Late::tap},
        {1.2, 0.8, Late::tap},        {1.2, 0.8, Late::microphone}, {0.6, 0.8, Late::both}, {1.2, 0.8, Late::both},
        {1.2, 1.5, Late::tap},
    };
    // A reader late from `from` on: what the server had ready until `lasting` later is read
    // `late` after, and what it had until the reader caught up comes all at once.
    const auto lateReader = [](double from, double late, double lasting) {
        return [=](double ready) {
            if (ready < from) {
                return ready;
            }
            return std::max(ready, std::min(ready + late, from + lasting + late));
        };
    };
    for (const bool readings : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << (readings ? "with" : "without") << " the server's readings, late by "
                                            << row.late << " s for " << row.lasting << " s, "
                                            << (row.which == Late::tap ? "the tap" : row.which == Late::microphone ? "the microphone" : "both"));
            make(true, true);
            now = 0;
            micSent = 0;
            tapSent = 0;
            frames.clear();
            double nextRound = 1;
            afterArrival = nullptr;
            // Truthful: the server counts what it holds for a late reader.
            const auto reading = [&](std::uint64_t sent) {
                const double written = std::floor(now * lineRate);
                return ServerTiming{written / lineRate, static_cast<std::int64_t>(written) - static_cast<std::int64_t>(sent)};
            };
            if (readings) {
                afterArrival = [&] {
                    if (now < nextRound) {
                        return;
                    }
                    nextRound += 0.5;
                    line->serverTimingAsked({CaptureTimeLine::microphoneKey, CaptureTimeLine::monitorKey});
                    line->serverTimingArrived(CaptureTimeLine::monitorKey, reading(tapSent));
                    line->serverTimingArrived(CaptureTimeLine::microphoneKey, reading(micSent));
                };
            }
            std::function<double(double)> reader = [&](double ready) {
                // Three times, a few seconds apart, once both clocks settled.
                for (const double at : {20.0, 26.0, 32.0}) {
                    if (ready >= at && ready < at + 5) {
                        return lateReader(at, row.late, row.lasting)(ready);
                    }
                }
                return ready;
            };
            micReader = row.which != Late::tap ? reader : nullptr;
            tapReader = row.which != Late::microphone ? reader : nullptr;
            play(45, 4800, 0.005, 960, 0.005);
            afterArrival = nullptr;
            micReader = nullptr;
            tapReader = nullptr;
            ASSERT_GT(frames.size(), 40u * lineRate);
            std::int64_t worst = 0;
            std::size_t silent = 0;
            std::size_t skipped = 0;
            std::optional<std::uint64_t> previous;
            for (std::size_t i = 12 * lineRate; i < frames.size(); ++i) {
                ASSERT_TRUE(frames[i].microphone);
                ASSERT_EQ(*frames[i].microphone, i);
                if (!frames[i].tap) {
                    ++silent;
                    continue;
                }
                worst = std::max(worst, std::abs(static_cast<std::int64_t>(*frames[i].tap) - static_cast<std::int64_t>(i)));
                skipped += previous && *frames[i].tap != *previous + 1 ? 1 : 0;
                previous = frames[i].tap;
            }
            EXPECT_LE(worst, std::llround(AlignmentBuffer::deadBandSeconds * lineRate));
            EXPECT_EQ(silent, 0u);
            EXPECT_EQ(skipped, 0u);
            // Nothing was lost: no silence in the microphone either.
            EXPECT_EQ(line->microphoneSilence().frames, 0u);
        }
    }
}

// The microphone's server loses a stretch (it delivers that much less than the time it covers;
// the computer's sound is all delivered), alone or while the server's graph pauses both streams
// (which loses neither's sound). Once the time line learns of it, from the server's readings (a
// step, or a break for a long one) or without them from the arrivals, the stretch is silence in
// the microphone where it learnt of it; the computer's sound is handed over whole, every frame
// once and in order, and from there on each voice's frame recorded at t lies in the time line's
// slot for t (less the pause).
TEST_F(TimeLineTest, AStretchTheMicrophoneLostIsSilenceInItAndTheComputersSoundStaysWhole) {
    constexpr double lostAt = 20;
    struct Row {
        bool readings;
        double lost;
        double pause;
    };
    std::vector<Row> rows;
    for (const bool readings : {true, false}) {
        for (const double lost : {0.021, 0.043, 0.250, 0.600}) {
            rows.push_back({readings, lost, 0.0});
        }
    }
    // Only the readings tell a pause from a loss: without them, the arrivals of both step.
    rows.push_back({true, 0.032, 0.042});
    rows.push_back({true, 0.011, 0.096});
    for (const auto [readings, lost, pause] : rows) {
        SCOPED_TRACE(testing::Message() << (readings ? "with" : "without") << " the server's readings, "
                                        << lost * 1000 << " ms lost, " << pause * 1000 << " ms paused");
        make(true, true);
        now = 0;
        micSent = 0;
        tapSent = 0;
        frames.clear();
        tapPausedAt = pause > 0 ? lostAt : -1;
        tapPausedFor = pause;
        // When each stream's frame was recorded, and the last one it had recorded by `time`.
        const auto micTime = [&](double frame) {
            const double time = frame / lineRate;
            return time >= lostAt ? time + pause + lost : time;
        };
        const auto micRecordedBy = [&](double time) {
            return std::floor((time < lostAt ? time : std::max(lostAt, time - pause - lost)) * lineRate);
        };
        const auto tapTime = [&](double frame) {
            const double time = frame / lineRate;
            return time >= lostAt ? time + pause : time;
        };
        const auto tapRecordedBy = [&](double time) {
            return std::floor((time < lostAt ? time : std::max(lostAt, time - pause)) * lineRate);
        };
        double nextRound = 1;
        std::uint64_t silenceSeen = 0;
        std::optional<std::uint64_t> learntAfter;  // the microphone's frames that had arrived then
        std::optional<double> learntAt;
        afterArrival = [&] {
            if (readings && now >= nextRound) {
                nextRound += 0.5;
                const double written = tapRecordedBy(now);
                const double micWritten = micRecordedBy(now);
                line->serverTimingAsked({CaptureTimeLine::microphoneKey, CaptureTimeLine::monitorKey});
                line->serverTimingArrived(CaptureTimeLine::monitorKey,
                                          ServerTiming{tapTime(written), static_cast<std::int64_t>(written) -
                                                                             static_cast<std::int64_t>(tapSent)});
                line->serverTimingArrived(CaptureTimeLine::microphoneKey,
                                          ServerTiming{micTime(micWritten), static_cast<std::int64_t>(micWritten) -
                                                                                static_cast<std::int64_t>(micSent)});
            }
            if (line->microphoneSilence().frames != silenceSeen) {
                silenceSeen = line->microphoneSilence().frames;
                learntAfter = learntAfter.value_or(micSent);
                learntAt = learntAt.value_or(now);
            }
        };
        play(45, 4800, 0.005, 960, 0.005, lostAt, pause + lost);
        afterArrival = nullptr;
        tapPausedAt = -1;
        ASSERT_GT(frames.size(), 40u * lineRate);
        EXPECT_EQ(line->microphoneSilence().stretches, 1u);
        EXPECT_NEAR(static_cast<double>(line->microphoneSilence().frames) / lineRate, lost, 0.001);

        // The silence in the microphone: one stretch, that long, where the time line learnt of it.
        std::optional<std::size_t> silenceFrom;
        std::size_t silenceLength = 0;
        std::size_t micBehind = 0;  // of the microphone's slot against its frame's time, at worst
        std::size_t tapBehind = 0;  // the same for the computer's sound
        std::optional<std::uint64_t> previousTap;
        std::size_t tapSkips = 0;
        std::size_t tapSilent = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const HandedFrame& frame = frames[i];
            if (frame.tap) {
                tapSkips += previousTap && *frame.tap != *previousTap + 1 ? 1 : 0;
                previousTap = frame.tap;
            } else if (previousTap) {
                ++tapSilent;
            }
            if (!frame.microphone) {
                ASSERT_FALSE(frame.microphoneMissing);
                if (silenceFrom && *silenceFrom + silenceLength != i) {
                    ADD_FAILURE() << "a second stretch of silence at " << i;
                    break;
                }
                silenceFrom = silenceFrom.value_or(i);
                ++silenceLength;
                continue;
            }
            if (silenceFrom && i >= *silenceFrom + silenceLength && frame.tap) {
                const auto slot = static_cast<double>(i);
                const double micSlot = (micTime(static_cast<double>(*frame.microphone)) - pause) * lineRate;
                micBehind = std::max(micBehind, static_cast<std::size_t>(std::llround(std::abs(micSlot - slot))));
                tapBehind = std::max(tapBehind, static_cast<std::size_t>(std::llround(std::abs(static_cast<double>(*frame.tap) - slot))));
            }
        }
        // The computer's sound: every frame from its first on, once, in order.
        EXPECT_EQ(tapSkips, 0u);
        EXPECT_EQ(tapSilent, 0u);
        ASSERT_TRUE(silenceFrom);
        ASSERT_TRUE(learntAfter);
        EXPECT_NEAR(static_cast<double>(silenceLength) / lineRate, lost, 0.001);
        // Learnt from a round of readings: after the frames that had arrived; from an
        // arrival: before the piece that told it.
        EXPECT_TRUE(*silenceFrom == *learntAfter || *silenceFrom + 4800 == *learntAfter)
            << *silenceFrom << " against " << *learntAfter;
        // The readings tell it within a few rounds (one each half second), against the
        // computer's readings of the same rounds.
        if (readings) {
            EXPECT_LE(*learntAt - lostAt, 0.5 * (StreamClock::promptReadings + 2));
        }
        // From the silence on, both voices in real time against each other.
        EXPECT_LE(micBehind, static_cast<std::size_t>(0.001 * lineRate));
        EXPECT_LE(tapBehind, static_cast<std::size_t>(AlignmentBuffer::deadBandSeconds * lineRate));
    }
}

// The microphone's time steps earlier (its sound had come 300 ms later than now for a long while:
// more frames than its time said). Nothing of it is dropped, given twice or silenced; the
// computer's sound is placed to its new time (back, with silence between), never a frame of it
// twice.
TEST_F(TimeLineTest, AStepEarlierOfTheMicrophoneDropsAndRepeatsNothing) {
    make(true, true);
    micReader = [](double ready) { return ready < 25 ? ready + 0.3 : ready; };
    play(40, 4800, 0.005, 960, 0.005);
    micReader = nullptr;
    ASSERT_GT(frames.size(), 35u * lineRate);
    EXPECT_EQ(line->microphoneSilence().frames, 0u);
    std::optional<std::uint64_t> previousTap;
    std::size_t tapRepeated = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].microphone);
        ASSERT_EQ(*frames[i].microphone, i);
        if (frames[i].tap) {
            tapRepeated += previousTap && *frames[i].tap <= *previousTap ? 1 : 0;
            previousTap = frames[i].tap;
        }
    }
    EXPECT_EQ(tapRepeated, 0u);
    // It was placed 300 ms ahead meanwhile: it goes back there, as silence, and then lies beside
    // the microphone's frames of the same moment.
    std::size_t tapSilent = 0;
    for (std::size_t i = 12 * lineRate; i < frames.size(); ++i) {
        tapSilent += frames[i].tap ? 0 : 1;
    }
    EXPECT_NEAR(static_cast<double>(tapSilent) / lineRate, 0.3, 0.02);
    ASSERT_TRUE(frames.back().tap);
    EXPECT_LE(std::abs(static_cast<double>(*frames.back().tap) - static_cast<double>(frames.size() - 1)),
              AlignmentBuffer::deadBandSeconds * lineRate);
}

// The output stalls (the server records nothing of the computer's sound for a while, then goes
// on: no reader was late, and there are no server readings to say so). While the time line
// judges whether the late sound is a break or a reader catching up, the sound that arrives is
// the server's all the same: it goes out at the place it was recorded, and only the stall itself
// is silence, whatever its length. Every frame of the computer's sound once, in order; the
// microphone whole.
TEST_F(TimeLineTest, AStalledOutputCostsOnlyItsOwnLength) {
    constexpr double stalledAt = 20;
    for (const double stall : {0.8, 1.7, 2.2, 2.5, 3.3}) {
        SCOPED_TRACE(testing::Message() << "the output stalled for " << stall << " s");
        make(true, true);
        now = 0;
        micSent = 0;
        tapSent = 0;
        frames.clear();
        tapPausedAt = stalledAt;
        tapPausedFor = stall;
        play(40, 4800, 0.005, 960, 0.005);
        tapPausedAt = -1;
        ASSERT_GT(frames.size(), 35u * lineRate);
        const auto stallFrames = static_cast<std::int64_t>(std::llround(stall * lineRate));
        std::size_t silent = 0;
        std::size_t skipped = 0;
        std::int64_t worst = 0;  // of a frame of the computer's sound from its place
        std::optional<std::uint64_t> previous;
        for (std::size_t i = 12 * lineRate; i < frames.size(); ++i) {
            ASSERT_TRUE(frames[i].microphone);
            ASSERT_EQ(*frames[i].microphone, i);
            if (!frames[i].tap) {
                ++silent;
                continue;
            }
            const auto tap = static_cast<std::int64_t>(*frames[i].tap);
            // (A piece that would end at the stall comes after it, all of it.)
            const std::int64_t place = static_cast<double>(tap + 960) / lineRate < stalledAt ? tap : tap + stallFrames;
            worst = std::max(worst, std::abs(place - static_cast<std::int64_t>(i)));
            skipped += previous && *frames[i].tap != *previous + 1 ? 1 : 0;
            previous = frames[i].tap;
        }
        EXPECT_EQ(skipped, 0u);
        EXPECT_NEAR(static_cast<double>(silent) / lineRate, stall, 0.03);
        EXPECT_LE(worst, std::llround(AlignmentBuffer::deadBandSeconds * lineRate));
    }
}

// The microphone's source loses a stretch of one or two quanta of the server's graph every 2 to
// 15 s (as seen on PipeWire under load), its readings step later by as much each time, and now
// and then either stream's reading lies a quantum late for a round or two; in some rows the graph
// also pauses both streams alike. The computer's sound is never cut, hurried or moved to follow
// the microphone: every frame once, in order, without silence between. What the microphone lost
// is silence in it, as much as it lost, within a few seconds of rounds of readings (stretches lost
// a few seconds apart together), and from there on each of its frames lies beside the computer's
// sound of the same moment.
TEST_F(TimeLineTest, AMicrophoneThatLosesAQuantumNowAndThenLeavesTheComputersSoundWholeAndInPlace) {
    struct Row {
        const char* what;
        int quantumFrames;
        double pauseEvery;  // seconds between pauses of the graph (none at 0)
        double tapLate;     // after its last frame was recorded, each piece of the computer's sound arrives
    };
    const Row rows[] = {
        {"512 frames", 512, 0, 0.005},
        {"256 frames", 256, 0, 0.005},
        {"512 frames, the graph paused for both now and then", 512, 17, 0.005},
        {"512 frames, the computer's sound read 60 ms after it was recorded", 512, 0, 0.060},
    };
    constexpr double seconds = 100;
    constexpr std::size_t micPiece = 4800;
    constexpr std::size_t tapPiece = 960;
    /// Stretches of time (from, length) in which a stream recorded nothing; its frames number on.
    struct Gaps {
        std::vector<std::pair<double, double>> stretches;  // in the order they happened
        double timeOf(double frame) const {
            double time = frame / lineRate;
            for (const auto& [from, length] : stretches) {
                time += time >= from ? length : 0.0;
            }
            return time;
        }
        double recordedBy(double time) const {
            double missed = 0;
            for (const auto& [from, length] : stretches) {
                missed += time >= from ? std::min(length, time - from) : 0.0;
            }
            return std::floor((time - missed) * lineRate);
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        make(true, true);
        frames.clear();
        const double quantum = row.quantumFrames / static_cast<double>(lineRate);
        std::vector<std::pair<double, double>> paused;
        for (double at = 21.3; row.pauseEvery > 0 && at < seconds - 20; at += row.pauseEvery) {
            paused.emplace_back(at, 4 * quantum);
        }
        std::vector<std::pair<double, double>> lost;  // the microphone's alone
        const double gaps[] = {2, 7, 15, 4, 11, 3, 9, 13, 5, 2.5};
        const int sizes[] = {1, 2, 1, 1, 2};
        double lostInAll = 0;
        double from = 15.2;
        for (std::size_t n = 0; from < seconds - 15; ++n) {
            lost.emplace_back(from, sizes[n % 5] * quantum);
            lostInAll += sizes[n % 5] * quantum;
            from += gaps[n % 10];
        }
        Gaps tap{paused};
        Gaps microphone{paused};
        microphone.stretches.insert(microphone.stretches.end(), lost.begin(), lost.end());
        std::sort(microphone.stretches.begin(), microphone.stretches.end());
        std::uint64_t microphoneSent = 0;
        std::uint64_t tapSent = 0;
        double nextRound = 1;
        int round = 0;
        for (;;) {
            const double micArrival = microphone.timeOf(static_cast<double>(microphoneSent + micPiece)) + 0.005;
            const double tapArrival = tap.timeOf(static_cast<double>(tapSent + tapPiece)) + row.tapLate;
            now = std::min(micArrival, tapArrival);
            if (now > seconds) {
                break;
            }
            if (micArrival <= tapArrival) {
                line->microphoneArrived(numbered(microphoneSent, micPiece).data(), micPiece, now);
                microphoneSent += micPiece;
            } else {
                line->streamArrived(CaptureTimeLine::monitorKey, numbered(tapSent, tapPiece).data(), tapPiece, now);
                tapSent += tapPiece;
            }
            if (now < nextRound) {
                continue;
            }
            nextRound += 0.5;
            ++round;
            // A reading a quantum late now and then, of either stream (the microphone's twice in a
            // row at times), and a fraction of a millisecond of its own jitter.
            const bool micLate = round % 9 == 4 || round % 37 == 20 || round % 37 == 21;
            const bool tapLateReading = round % 13 == 6;
            const auto reading = [&](const Gaps& gaps, std::uint64_t sent, bool late, int jitter) {
                const double written = gaps.recordedBy(now);
                return ServerTiming{gaps.timeOf(written) + (late ? quantum : 0.0) + 0.00015 * (jitter % 5),
                                    static_cast<std::int64_t>(written) - static_cast<std::int64_t>(sent)};
            };
            line->serverTimingAsked({CaptureTimeLine::microphoneKey, CaptureTimeLine::monitorKey});
            line->serverTimingArrived(CaptureTimeLine::monitorKey, reading(tap, tapSent, tapLateReading, round * 7));
            line->serverTimingArrived(CaptureTimeLine::microphoneKey, reading(microphone, microphoneSent, micLate, round * 3));
        }
        ASSERT_GT(frames.size(), static_cast<std::size_t>((seconds - 5) * lineRate));

        std::optional<std::uint64_t> previousTap;
        std::optional<std::uint64_t> previousMicrophone;
        std::size_t tapSkips = 0;
        std::size_t tapSilent = 0;
        std::size_t microphoneSkips = 0;
        std::size_t microphoneSilent = 0;
        double worstApart = 0;  // of a microphone frame from the computer's sound beside it, once told
        double worstAt = 0;
        const auto settling = [&](double time) {
            // From a stretch lost until the rounds of readings have told it (those a few seconds
            // apart together, once the last has held still for long enough).
            return std::any_of(lost.begin(), lost.end(), [&](const auto& stretch) {
                return time >= stretch.first && time < stretch.first + 0.5 * 2 * StreamClock::promptReadings;
            });
        };
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const HandedFrame& frame = frames[i];
            // (In the first seconds the streams are placed by their arrivals, until the readings
            // place them: the computer's sound read late then takes its place once.)
            const bool placed = i >= 12 * lineRate;
            if (frame.tap) {
                tapSkips += placed && previousTap && *frame.tap != *previousTap + 1 ? 1 : 0;
                previousTap = frame.tap;
            } else if (previousTap) {
                ++tapSilent;
            }
            if (!frame.microphone) {
                ++microphoneSilent;
                continue;
            }
            microphoneSkips += previousMicrophone && *frame.microphone != *previousMicrophone + 1 ? 1 : 0;
            previousMicrophone = frame.microphone;
            const double micTime = microphone.timeOf(static_cast<double>(*frame.microphone));
            if (frame.tap && placed && !settling(micTime)) {
                const double apart = std::abs(micTime - tap.timeOf(static_cast<double>(*frame.tap)));
                if (apart > worstApart) {
                    worstApart = apart;
                    worstAt = micTime;
                }
            }
        }
        EXPECT_EQ(tapSkips, 0u);
        EXPECT_EQ(tapSilent, 0u);
        EXPECT_EQ(microphoneSkips, 0u);
        EXPECT_NEAR(static_cast<double>(microphoneSilent) / lineRate, lostInAll, 0.003);
        EXPECT_LE(worstApart, 0.002) << "at " << worstAt << " s";
    }
}
