#include "Platform/Audio/PipeWireCapture.hpp"

#include "Platform/Audio/ChannelMix.hpp"
#include "Platform/Audio/FFmpegLibraries.hpp"
#include "Platform/Audio/GraphSkips.hpp"
#include "Platform/Audio/GraphTimeLine.hpp"
#include "Platform/Audio/PipeWireLibrary.hpp"
#include "Platform/Audio/PriorityInheritingMutex.hpp"
#include "Platform/SystemLog.hpp"

#include <spa/node/io.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <pulse/error.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kavrel {

namespace {

using Voice = GraphTimeLine::Voice;

/// The name the server shows for the microphone's stream (as the PulseAudio protocol's capture's).
constexpr const char* microphoneStreamName = "Kavrey microphone";
/// How often the time line is handed on, on a queue: the blocks of several cycles at once, as
/// the PulseAudio protocol's capture reads its fragments (a wake-up of that queue for every cycle
/// would cost more than placing the blocks does), and also while nothing arrives.
constexpr double graphTickSeconds = 0.1;
/// The cycle the streams ask of the graph: the longest a graph usually runs (its default
/// `clock.max-quantum`), as the PulseAudio protocol's capture, reading in tenths of a second,
/// asks it too. The graph runs at the shortest any of its programs asks, so this never lengthens
/// another's cycle (a call that needs short cycles asks for them); it only spares every program
/// of the graph the wake-ups of cycles shorter than anyone needs.
constexpr const char* streamLatency = "2048/48000";
/// A cycle's position read further than this from the time of reading is not that cycle's.
constexpr std::int64_t staleNanoseconds = 100'000'000;
/// How long opening waits for the server to make the capture's streams.
constexpr int streamSetUpSeconds = 5;
/// How often a microphone's hand-over is looked at: the old stream closes this soon after the
/// new one delivered.
constexpr long handOverLookNanoseconds = 10'000'000;

std::int64_t monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// What the streams' thread hands over to the time line's side, in order: blocks, and where a
/// voice's stream starts or ends.
struct GraphItem {
    enum class Kind { block, start, end, missing };
    Kind kind = Kind::block;
    Voice voice = Voice::microphone;
    GraphPosition position;
    std::vector<float> samples;
    std::size_t frames = 0;
};

/// The time line's side: takes the streams' blocks, places them (`GraphTimeLine`) and hands the
/// time line to the callback on the caller's queue, or at once on the streams' thread.
class GraphDelivery : public std::enable_shared_from_this<GraphDelivery> {
public:
    GraphDelivery(GraphTimeLine::Layout layout, std::size_t blockFrames, std::shared_ptr<const GraphSkips> skips,
                  std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback)
        : layout_(layout), blockFrames_(blockFrames), skips_(std::move(skips)), queue_(std::move(queue)),
          callback_(std::move(callback)), timeLine_(layout, FFmpegLibraries::shared()) {}

    ~GraphDelivery() {
        if (ticker_) {
            ticker_->cancel();
        }
    }

    void push(GraphItem item) {
        if (item.kind == GraphItem::Kind::block) {
            soundArrived_ = true;
        }
        std::lock_guard guard(data_);
        items_.push_back(std::move(item));
    }

    /// Room for a block's samples: one a block handed on before held, so that the streams'
    /// thread does not allocate in every cycle.
    std::vector<float> spareSamples() {
        std::lock_guard guard(data_);
        if (spare_.empty()) {
            return {};
        }
        std::vector<float> samples = std::move(spare_.back());
        spare_.pop_back();
        return samples;
    }

    /// From the streams' thread, after the blocks of a cycle: without a queue they are handed
    /// on at once; on one, the ticker hands them on.
    void post() {
        if (!queue_) {
            drain(false);
        }
    }

    /// On a queue, hands on every `graphTickSeconds`, also while nothing arrives: the time of a
    /// microphone that went away goes on without samples when there is no other stream.
    void start() {
        if (queue_) {
            ticker_ = queue_->every(graphTickSeconds, graphTickSeconds, [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->drain(false);
                }
            });
        }
    }

    /// Hands over what was recorded and still waits, on the calling thread; never calls back again.
    void finish() {
        if (ticker_) {
            ticker_->cancel();
        }
        if (deliveringThread_.load() == std::this_thread::get_id()) {
            stopped_ = true;  // from inside the callback: it finishes by itself
            return;
        }
        drain(true);
        std::lock_guard handing(handing_);
        stopped_ = true;
        callback_ = nullptr;
        // What the graph cost each voice, for whoever reads the log after a recording.
        std::string line = "PipeWire capture ended after " + seconds(timeLine_.handedFrames());
        for (const auto& [voice, name] : {std::pair{Voice::microphone, "microphone"}, std::pair{Voice::tap, "tap"}}) {
            const GraphTimeLine::Counts counts = timeLine_.counts(voice);
            line += std::string("; ") + name + ": lost " + seconds(counts.lostFrames) + " in " +
                    std::to_string(counts.lostStretches) + ", late " + seconds(counts.lateFrames) + ", overlap " +
                    seconds(counts.overlapFrames) + ", bent " + std::to_string(counts.bentFrames) + " frames, placed again " +
                    std::to_string(counts.placedAgain);
        }
        line += "; the driver missed " + seconds(static_cast<std::uint64_t>(
                                             std::max<std::int64_t>(skips_->skippedNanoseconds(), 0) * layout_.sampleRate /
                                             1'000'000'000));
        SystemLog("audio").write(LogLevel::info, line);
    }

    bool soundArrived() const { return soundArrived_.load(std::memory_order_relaxed); }

private:
    std::string seconds(std::uint64_t frames) const {
        char text[32];
        std::snprintf(text, sizeof(text), "%.3f s", static_cast<double>(frames) / layout_.sampleRate);
        return text;
    }

    void drain(bool all) {
        std::lock_guard handing(handing_);
        if (stopped_) {
            return;
        }
        {
            std::lock_guard guard(data_);
            std::swap(items_, work_);
        }
        for (GraphItem& item : work_) {
            switch (item.kind) {
            case GraphItem::Kind::start:
                timeLine_.startStream(item.voice);
                break;
            case GraphItem::Kind::end:
                timeLine_.endStream(item.voice, false);
                break;
            case GraphItem::Kind::missing:
                timeLine_.endStream(item.voice, true);
                break;
            case GraphItem::Kind::block:
                timeLine_.deliver(item.voice, item.position, item.samples.data(), item.frames);
                break;
            }
        }
        {
            // The blocks' room goes back to the streams' thread, as much as a hand-on's worth.
            std::lock_guard guard(data_);
            for (GraphItem& item : work_) {
                if (item.samples.capacity() > 0 && spare_.size() < maxSpareBlocks) {
                    spare_.push_back(std::move(item.samples));
                }
            }
        }
        work_.clear();
        // The time line compares its streams' cycles by their monotonic time, whatever each
        // driver missed.
        const std::int64_t now = monotonicNanoseconds();
        deliveringThread_ = std::this_thread::get_id();
        timeLine_.take(now, all, [&](const GraphTimeLine::Stretch& stretch) { handOver(stretch, now); });
        deliveringThread_ = std::thread::id();
    }

    void handOver(const GraphTimeLine::Stretch& stretch, std::int64_t now) {
        const auto microphoneChannels = static_cast<std::size_t>(layout_.microphoneChannels);
        const auto tapChannels = static_cast<std::size_t>(layout_.tapChannels);
        for (std::size_t done = 0; done < stretch.frames && !stopped_;) {
            const std::size_t count = std::min(blockFrames_, stretch.frames - done);
            const double after = static_cast<double>(stretch.frames - done - count) / layout_.sampleRate;
            const double age = std::max(static_cast<double>(now - stretch.endTime) / 1e9 - after, 0.0);
            AudioBlock blocks[2];
            std::size_t used = 0;
            if (microphoneChannels > 0) {
                blocks[used++] = {stretch.microphone != nullptr ? stretch.microphone + done * microphoneChannels : nullptr,
                                  layout_.microphoneChannels, static_cast<int>(count), age};
            }
            if (tapChannels > 0) {
                blocks[used++] = {stretch.tap + done * tapChannels, layout_.tapChannels, static_cast<int>(count), age};
            }
            if (callback_) {
                callback_(std::span<const AudioBlock>(blocks, used));
            }
            done += count;
        }
    }

    const GraphTimeLine::Layout layout_;
    const std::size_t blockFrames_;
    const std::shared_ptr<const GraphSkips> skips_;
    const std::shared_ptr<SerialQueue> queue_;
    AudioCaptureCallback callback_;
    /// The blocks of one hand-on of both streams, with cycles as short as 256 frames.
    static constexpr std::size_t maxSpareBlocks = 64;

    // Shared with the streams' real-time thread: held only to move a few items or stores, and
    // lending that thread's priority to whoever holds it, so that it never waits for a thread a
    // loaded machine keeps from the processor.
    PriorityInheritingMutex data_;
    std::vector<GraphItem> items_;
    std::vector<std::vector<float>> spare_;  // with `data_` held
    std::mutex handing_;  // the time line's side, one drain at a time
    std::vector<GraphItem> work_;
    GraphTimeLine timeLine_;
    std::atomic<bool> stopped_ = false;
    std::atomic<bool> soundArrived_ = false;
    std::atomic<std::thread::id> deliveringThread_;
    std::shared_ptr<QueueTimer> ticker_;
};

}  // namespace

/// PipeWire's side: a thread loop, its context and connection, and the capture's streams.
struct PipeWireCapture::Graph {
    struct Stream {
        Graph* graph = nullptr;
        Voice voice = Voice::microphone;
        int channels = 0;        // what the capture hands over
        int deviceChannels = 0;  // what the stream records: the device's own, mixed in our code
        std::vector<float> mixed;
        std::string source;
        /// A microphone's: newer streams are numbered higher, and the newest that delivered is heard.
        std::uint64_t generation = 0;
        pw_stream* stream = nullptr;
        spa_hook listener{};
        std::atomic<int> state = PW_STREAM_STATE_CONNECTING;
        // The data thread's: the last block's position, to carry on from where a cycle's own is stale.
        std::optional<GraphPosition> last;
        std::size_t lastFrames = 0;
        // The driver's position, as the graph hands it to the stream: its ticks are the
        // driver's own, the same for every stream it runs (the stream's time counts its ticks
        // from the stream's first cycle).
        std::atomic<const spa_io_position*> driverPosition = nullptr;
        // The data thread's: the driver's ticks less the stream's, from the last cycle both were read in.
        std::optional<std::uint64_t> driverBase;
        std::vector<pw_buffer*> taken;
    };

    explicit Graph(const PipeWireLibrary& library) : pw(library) {}

    ~Graph() { close(); }

    std::expected<void, std::string> connect() {
        loop = pw.pw_thread_loop_new("kavrel-pipewire", nullptr);
        if (loop == nullptr) {
            return std::unexpected("no thread loop");
        }
        // The real-time client configuration: its data thread, which runs the streams' `process`
        // in each cycle, is raised to real-time scheduling where the system allows it (as every
        // audio client's is), so a loaded or niced program still takes each cycle's buffer.
        context = pw.pw_context_new(pw.pw_thread_loop_get_loop(loop),
                                    pw.pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
        if (context == nullptr) {
            return std::unexpected("no context");
        }
        if (pw.pw_thread_loop_start(loop) != 0) {
            return std::unexpected("the thread loop did not start");
        }
        running = true;
        pw.pw_thread_loop_lock(loop);
        core = pw.pw_context_connect(context, nullptr, 0);
        pw.pw_thread_loop_unlock(loop);
        if (core == nullptr) {
            return std::unexpected("cannot connect to the PipeWire daemon");
        }
        return {};
    }

    /// With the loop's lock held.
    std::unique_ptr<Stream> open(Voice voice, const std::string& source, bool sinkOutput, int channels,
                                 int deviceChannels, const std::string& name, std::uint64_t generation = 0) {
        auto made = std::make_unique<Stream>();
        made->graph = this;
        made->voice = voice;
        made->generation = generation;
        made->channels = channels;
        made->deviceChannels = deviceChannels > 0 ? deviceChannels : channels;
        channels = made->deviceChannels;
        made->source = source;
        pw_properties* properties = pw.pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_NAME, name.c_str(),
            PW_KEY_NODE_NAME, name.c_str(), PW_KEY_APP_NAME, applicationName.c_str(), PW_KEY_TARGET_OBJECT,
            source.c_str(), PW_KEY_NODE_LATENCY, streamLatency,
            // Never moved: when the source goes, the server would move it to the new default,
            // which may be a monitor of an output.
            PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_APP_PROCESS_ID, std::to_string(::getpid()).c_str(), nullptr);
        if (properties == nullptr) {
            return nullptr;
        }
        if (sinkOutput) {
            pw.pw_properties_set(properties, PW_KEY_STREAM_CAPTURE_SINK, "true");
        }
        made->stream = pw.pw_stream_new(core, name.c_str(), properties);
        if (made->stream == nullptr) {
            return nullptr;
        }
        pw.pw_stream_add_listener(made->stream, &made->listener, &events(), made.get());
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = static_cast<std::uint32_t>(sampleRate);
        info.channels = static_cast<std::uint32_t>(channels);
        if (channels == 1) {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        } else if (channels == 2) {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        } else {
            info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
        }
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        // The process call runs in the graph's cycle, so the position it reads is that of its buffer.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_RT_PROCESS);
        if (pw.pw_stream_connect(made->stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) != 0) {
            destroy(made);
            return nullptr;
        }
        return made;
    }

    /// With the loop's lock held.
    void destroy(std::unique_ptr<Stream>& stream) {
        if (!stream) {
            return;
        }
        if (stream->stream != nullptr) {
            spa_hook_remove(&stream->listener);
            pw.pw_stream_destroy(stream->stream);
        }
        stream.reset();
    }

    /// Waits until the server made each stream (or refused it). False when one failed or did not come.
    bool settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(streamSetUpSeconds);
        pw.pw_thread_loop_lock(loop);
        bool failed = false;
        while (true) {
            bool waiting = false;
            for (const auto* stream : {microphone.get(), tap.get()}) {
                if (stream == nullptr) {
                    continue;
                }
                const int state = stream->state.load();
                failed = failed || state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED;
                waiting = waiting || state == PW_STREAM_STATE_CONNECTING;
            }
            if (failed || !waiting || std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            pw.pw_thread_loop_timed_wait(loop, 1);
        }
        pw.pw_thread_loop_unlock(loop);
        return !failed && std::chrono::steady_clock::now() < deadline;
    }

    void close() {
        if (loop == nullptr) {
            return;
        }
        if (running) {
            pw.pw_thread_loop_lock(loop);
            if (handOverTimer != nullptr) {
                pw_loop_destroy_source(pw.pw_thread_loop_get_loop(loop), handOverTimer);
                handOverTimer = nullptr;
            }
            destroy(incomingMicrophone);
            destroy(microphone);
            destroy(tap);
            pw.pw_thread_loop_unlock(loop);
            pw.pw_thread_loop_stop(loop);  // joins its thread
            running = false;
        }
        if (core != nullptr) {
            pw.pw_core_disconnect(core);
            core = nullptr;
        }
        if (context != nullptr) {
            pw.pw_context_destroy(context);  // and its data thread
            context = nullptr;
        }
        pw.pw_thread_loop_destroy(loop);
        loop = nullptr;
    }

    static const pw_stream_events& events() {
        static const pw_stream_events table = [] {
            pw_stream_events made{};
            made.version = PW_VERSION_STREAM_EVENTS;
            made.state_changed = &onState;
            made.process = &onProcess;
            made.io_changed = &onIoChanged;
            return made;
        }();
        return table;
    }

    static void onState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* stream = static_cast<Stream*>(data);
        stream->state = state;
        if (state == PW_STREAM_STATE_ERROR) {
            SystemLog("audio").write(LogLevel::error, std::string("PipeWire stream on ") + stream->source + ": " +
                                                          (error != nullptr ? error : "error"));
        }
        stream->graph->pw.pw_thread_loop_signal(stream->graph->loop, false);
    }

    static void onIoChanged(void* data, std::uint32_t id, void* area, std::uint32_t size) {
        if (id == SPA_IO_Position) {
            auto* stream = static_cast<Stream*>(data);
            stream->driverPosition =
                area != nullptr && size >= sizeof(spa_io_position) ? static_cast<const spa_io_position*>(area) : nullptr;
        }
    }

    /// On the graph's data thread, in the cycle that produced the buffer.
    static void onProcess(void* data) {
        auto* stream = static_cast<Stream*>(data);
        Graph& graph = *stream->graph;
        // Every buffer waiting: the last is this cycle's, those before it came just before it
        // (a backlog of a stream that started, or of a cycle this thread was late for).
        std::vector<pw_buffer*>& buffers = stream->taken;
        buffers.clear();
        while (pw_buffer* buffer = graph.pw.pw_stream_dequeue_buffer(stream->stream)) {
            buffers.push_back(buffer);
        }
        if (buffers.empty()) {
            return;
        }
        if (!graph.claims(*stream)) {
            // A microphone's stream a newer one took over from: it is closed in a moment.
            for (pw_buffer* buffer : buffers) {
                graph.pw.pw_stream_queue_buffer(stream->stream, buffer);
            }
            return;
        }
        pw_time time{};
        const bool timed = graph.pw.pw_stream_get_time_n(stream->stream, &time, sizeof(time)) == 0 && time.rate.num > 0;
        if (const spa_io_position* driver = stream->driverPosition.load(); timed && driver != nullptr &&
                                                                          driver->clock.nsec == static_cast<std::uint64_t>(time.now)) {
            // Read in the same cycle: where its driver stands against the stream's own count.
            stream->driverBase = driver->clock.position - time.ticks;
        }
        if (timed && stream->driverBase) {
            time.ticks += *stream->driverBase;
        }
        const std::int64_t now = monotonicNanoseconds();
        // Read in the cycle, the position is that cycle's: one far from now is not (a stream just
        // linked may read its driver's before it ran), and its blocks follow the last.
        const bool stale = !timed || std::llabs(now - time.now) > staleNanoseconds;
        if (stale) {
            ++graph.staleReadings;
        }
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(stream->deviceChannels);
        const auto framesOf = [&](const pw_buffer* buffer) -> std::size_t {
            const spa_buffer* content = buffer->buffer;
            if (content == nullptr || content->n_datas == 0 || content->datas[0].data == nullptr ||
                content->datas[0].chunk == nullptr) {
                return 0;
            }
            const spa_data& first = content->datas[0];
            const std::uint32_t offset = std::min(first.chunk->offset, first.maxsize);
            return std::min(first.chunk->size, first.maxsize - offset) / frameBytes;
        };
        std::size_t total = 0;
        for (const pw_buffer* buffer : buffers) {
            total += framesOf(buffer);
        }
        std::optional<GraphPosition> position;
        if (!stale) {
            // The first waiting frame lies the frames of all of them before this cycle's end.
            const std::uint32_t rate = time.rate.denom / time.rate.num;
            const std::size_t before = total - framesOf(buffers.back());
            const auto back = static_cast<std::uint64_t>(std::llround(static_cast<double>(before) * rate / graph.sampleRate));
            const std::uint64_t ticks = time.ticks >= back ? time.ticks - back : 0;
            const auto cycle = static_cast<std::uint64_t>(
                std::llround(static_cast<double>(framesOf(buffers.back())) * rate / graph.sampleRate));
            position = graph.skips->place(
                GraphPosition{ticks, rate, time.now - static_cast<std::int64_t>(std::llround(back * 1e9 / rate))},
                time.ticks + cycle);
        } else if (stream->last) {
            position = follow(*stream->last, stream->lastFrames, graph.sampleRate);
        }
        for (pw_buffer* buffer : buffers) {
            const std::size_t frames = framesOf(buffer);
            if (position && frames > 0) {
                const spa_data& first = buffer->buffer->datas[0];
                const std::uint32_t offset = std::min(first.chunk->offset, first.maxsize);
                GraphItem item;
                item.voice = stream->voice;
                item.position = *position;
                const auto* samples = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(first.data) + offset);
                // Mixed in our own code: asked for fewer channels, the server sums them.
                item.samples = graph.delivery->spareSamples();
                item.samples.resize(frames * static_cast<std::size_t>(stream->channels));
                mixChannels(samples, stream->deviceChannels, item.samples.data(), stream->channels, frames);
                item.frames = frames;
                graph.delivery->push(std::move(item));
                stream->last = *position;
                stream->lastFrames = frames;
                position = follow(*position, frames, graph.sampleRate);
            }
            graph.pw.pw_stream_queue_buffer(stream->stream, buffer);
        }
        graph.delivery->post();
    }

    /// With the loop's lock held: a microphone's stream, numbered above every one before it.
    std::unique_ptr<Stream> openMicrophone(const std::string& source, int channels, int deviceChannels) {
        return open(Voice::microphone, source, false, channels, deviceChannels, microphoneStreamName,
                    ++microphoneGenerations);
    }

    /// Any thread: whether the stream's blocks are heard. A microphone's stream newer than the
    /// one heard takes the voice over at its first block (placed afresh by the graph's clock);
    /// an older one's are no longer heard.
    bool claims(const Stream& stream) {
        return stream.voice != Voice::microphone || claimMicrophone(stream.generation);
    }

    bool claimMicrophone(std::uint64_t generation) {
        std::uint64_t current = heardMicrophone.load();
        while (current < generation) {
            if (heardMicrophone.compare_exchange_weak(current, generation)) {
                delivery->push({GraphItem::Kind::start, Voice::microphone, {}, {}, 0});
                return true;
            }
        }
        return current == generation;
    }

    /// With the loop's lock held: the new microphone's stream records beside the old one, which
    /// is closed once the new one delivered, or after `microphoneHandOverSeconds` without.
    void handMicrophoneOver(std::unique_ptr<Stream> incoming) {
        destroy(incomingMicrophone);
        incomingMicrophone = std::move(incoming);
        handOverDeadline = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(PipeWireCapture::microphoneHandOverSeconds));
        pw_loop* mainLoop = pw.pw_thread_loop_get_loop(loop);
        if (handOverTimer == nullptr) {
            handOverTimer = pw_loop_add_timer(mainLoop, &onHandOverTimer, this);
        }
        if (handOverTimer != nullptr) {
            timespec every{0, handOverLookNanoseconds};
            pw_loop_update_timer(mainLoop, handOverTimer, &every, &every, false);
        }
    }

    /// With the loop's lock held: once the new microphone's stream took the voice over, the old
    /// one is closed.
    void finishMicrophoneHandOver() {
        if (!incomingMicrophone || heardMicrophone.load() != incomingMicrophone->generation) {
            return;
        }
        destroy(microphone);
        microphone = std::move(incomingMicrophone);
        stopLookingAtHandOver();
    }

    /// With the loop's lock held: no hand-over under way any more.
    void stopLookingAtHandOver() {
        if (handOverTimer != nullptr) {
            timespec never{0, 0};
            pw_loop_update_timer(pw.pw_thread_loop_get_loop(loop), handOverTimer, &never, &never, false);
        }
    }

    /// On the loop's thread, its lock held, while a microphone's stream is handed over.
    static void onHandOverTimer(void* data, std::uint64_t) {
        auto& graph = *static_cast<Graph*>(data);
        if (graph.incomingMicrophone && graph.heardMicrophone.load() != graph.incomingMicrophone->generation &&
            std::chrono::steady_clock::now() >= graph.handOverDeadline) {
            // Nothing of the new one in time: the old one closes first, so that none of its blocks
            // follows; the voice is silence at its place until the new one delivers.
            SystemLog("audio").write(LogLevel::warn, "PipeWire capture: the new microphone " +
                                                         graph.incomingMicrophone->source +
                                                         " delivered nothing yet; the one before it is closed");
            graph.destroy(graph.microphone);
            graph.claimMicrophone(graph.incomingMicrophone->generation);
        }
        graph.finishMicrophoneHandOver();
    }

    /// The position of the block right after one of `frames` frames at `last`.
    static GraphPosition follow(const GraphPosition& last, std::size_t frames, int sampleRate) {
        const auto ticks = static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) * last.rate / sampleRate));
        return {last.ticks + ticks, last.rate, last.now + static_cast<std::int64_t>(std::llround(ticks * 1e9 / last.rate)),
                last.missed};
    }

    const PipeWireLibrary& pw;
    std::string applicationName;
    int sampleRate = 48000;
    std::size_t blockFrames = 960;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    bool running = false;
    std::atomic<std::uint64_t> staleReadings = 0;
    std::shared_ptr<GraphSkips> skips = std::make_shared<GraphSkips>();  // the data thread's
    std::unique_ptr<Stream> microphone;  // with the loop's lock held
    std::unique_ptr<Stream> tap;
    /// A microphone's stream that records beside `microphone` until it delivers.
    std::unique_ptr<Stream> incomingMicrophone;
    std::uint64_t microphoneGenerations = 0;
    std::chrono::steady_clock::time_point handOverDeadline;
    spa_source* handOverTimer = nullptr;
    /// The generation of the microphone's stream heard (the data thread's and the loop's).
    std::atomic<std::uint64_t> heardMicrophone = 0;
    std::shared_ptr<GraphDelivery> delivery;
};

PipeWireCapture::PipeWireCapture(Environment environment, const CaptureRequest& request, int sampleRate,
                                 int microphoneChannels, int tapChannels)
    : AudioCapture(sampleRate, microphoneChannels, tapChannels),
      environment_(std::move(environment)),
      wantedMicrophone_(request.microphone.value_or("")),
      hasMicrophone_(request.microphone.has_value()),
      onOwnPlaybackRecorded_(request.onOwnPlaybackRecorded) {}

std::expected<std::unique_ptr<PipeWireCapture>, AudioSystemError> PipeWireCapture::open(
    Environment environment, const CaptureRequest& request, const std::optional<AudioDeviceInfo>& microphone,
    const PulseSnapshot& snapshot, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback) {
    if (environment.library == nullptr || (!request.microphone && !request.tap)) {
        return std::unexpected(AudioSystemError{PA_ERR_INVALID, "capture through PipeWire"});
    }
    int sampleRate = request.sampleRate;
    int microphoneChannels = 0;
    if (request.microphone) {
        if (microphone && microphone->channels >= 1) {
            microphoneChannels = microphone->channels;
            sampleRate = sampleRate > 0 ? sampleRate : microphone->sampleRate;
        } else if (request.microphoneMayBeMissing && request.tap) {
            microphoneChannels = 1;
        } else {
            return std::unexpected(AudioSystemError{PA_ERR_NOENTITY, "microphone"});
        }
    }
    const AudioDeviceInfo* output = nullptr;
    int tapChannels = 0;
    if (request.tap) {
        output = snapshot.sinkNamed(snapshot.defaults.defaultSinkName);
        if (output == nullptr) {
            return std::unexpected(AudioSystemError{PA_ERR_NOENTITY, "system audio tap: no default output"});
        }
        tapChannels = request.tapChannels > 0 ? request.tapChannels : std::max(output->channels, 1);
        sampleRate = sampleRate > 0 ? sampleRate : output->sampleRate;
    }
    sampleRate = sampleRate > 0 ? sampleRate : 48000;
    const double blockSeconds = request.blockSeconds > 0 ? request.blockSeconds : 0.02;
    const auto blockFrames = static_cast<std::size_t>(std::max<long>(std::lround(blockSeconds * sampleRate), 1));

    const PipeWireLibrary& library = *environment.library;
    std::unique_ptr<PipeWireCapture> capture(
        new PipeWireCapture(std::move(environment), request, sampleRate, microphoneChannels, tapChannels));
    auto graph = std::make_unique<Graph>(library);
    graph->applicationName = capture->environment_.applicationName;
    graph->sampleRate = sampleRate;
    graph->blockFrames = blockFrames;
    graph->delivery = std::make_shared<GraphDelivery>(GraphTimeLine::Layout{sampleRate, microphoneChannels, tapChannels},
                                                      blockFrames, graph->skips, std::move(queue), std::move(callback));
    graph->delivery->start();
    if (auto connected = graph->connect(); !connected) {
        return std::unexpected(AudioSystemError{0, "PipeWire: " + connected.error()});
    }
    library.pw_thread_loop_lock(graph->loop);
    if (request.microphone) {
        if (microphone) {
            graph->delivery->push({GraphItem::Kind::start, Voice::microphone, {}, {}, 0});
            graph->microphone = graph->openMicrophone(microphone->name, microphoneChannels, microphone->channels);
        } else {
            graph->delivery->push({GraphItem::Kind::missing, Voice::microphone, {}, {}, 0});
        }
    }
    if (request.tap) {
        graph->delivery->push({GraphItem::Kind::start, Voice::tap, {}, {}, 0});
        graph->tap = graph->open(Voice::tap, output->name, true, tapChannels, output->channels, request.tap->name);
    }
    const bool opened = (!request.microphone || !microphone || graph->microphone) && (!request.tap || graph->tap);
    library.pw_thread_loop_unlock(graph->loop);
    if (!opened || !graph->settle()) {
        return std::unexpected(AudioSystemError{0, "PipeWire: the capture's streams were not made"});
    }
    capture->graph_ = std::move(graph);
    capture->snapshot_ = snapshot;
    if (output != nullptr) {
        capture->tapOutput_ = output->name;
        capture->tapName_ = request.tap->name;
    }
    return capture;
}

PipeWireCapture::~PipeWireCapture() { stop(); }

bool PipeWireCapture::soundArrived() const { return graph_ && graph_->delivery->soundArrived(); }

void PipeWireCapture::stop() {
    if (!graph_) {
        return;
    }
    if (!stopped_) {
        stopped_ = true;
        if (environment_.forget) {
            environment_.forget(this);
        }
    }
    // The streams go first, so nothing more arrives; then what arrived is handed over.
    graph_->close();
    if (const std::uint64_t stale = graph_->staleReadings.load(); stale > 0) {
        SystemLog("audio").write(LogLevel::info, "PipeWire capture: " + std::to_string(stale) +
                                                     " blocks came with a position not of their cycle");
    }
    graph_->delivery->finish();
}

void PipeWireCapture::reconcile(const PulseSnapshot& snapshot) {
    if (stopped_ || !graph_) {
        return;
    }
    followOutput(snapshot);
    watchOwnPlayback(snapshot);
    followMicrophone(snapshot);
}

void PipeWireCapture::followOutput(const PulseSnapshot& snapshot) {
    const AudioDeviceInfo* output = snapshot.sinkNamed(snapshot.defaults.defaultSinkName);
    if (tapOutput_.empty() || output == nullptr) {
        return;  // no default output for now: the tap records on where it is
    }
    Graph& graph = *graph_;
    graph.pw.pw_thread_loop_lock(graph.loop);
    if (output->name == tapOutput_ && graph.tap) {
        graph.pw.pw_thread_loop_unlock(graph.loop);
        return;
    }
    // The programs' sound went with the default: the old output's monitor holds none of it any
    // more. Its stream closes first; the new one is placed by the microphone's cycles.
    graph.destroy(graph.tap);
    graph.delivery->push({GraphItem::Kind::start, Voice::tap, {}, {}, 0});
    graph.tap = graph.open(Voice::tap, output->name, true, tapChannels(), output->channels, tapName_);
    const bool opened = graph.tap != nullptr;
    graph.pw.pw_thread_loop_unlock(graph.loop);
    tapOutput_ = output->name;
    SystemLog("audio").write(opened ? LogLevel::info : LogLevel::error,
                             "PipeWire capture: the default output is " + output->name +
                                 (opened ? "; the tap records it" : "; its tap's stream was not made"));
}

bool PipeWireCapture::switchMicrophone(const std::string& source) {
    if (stopped_ || !graph_ || !hasMicrophone_) {
        return false;
    }
    Graph& graph = *graph_;
    graph.pw.pw_thread_loop_lock(graph.loop);
    const AudioDeviceInfo* input = snapshot_.microphoneNamed(source);
    bool switched = input != nullptr;
    if (switched) {
        wantedMicrophone_ = source;
        graph.finishMicrophoneHandOver();
        const Graph::Stream* newest = graph.incomingMicrophone ? graph.incomingMicrophone.get() : graph.microphone.get();
        if (newest == nullptr || newest->source != source) {
            // A new one that delivered nothing yet goes: the one heard records on.
            graph.destroy(graph.incomingMicrophone);
            auto made = graph.openMicrophone(source, microphoneChannels(), input->channels);
            switched = made != nullptr;
            if (made && graph.microphone) {
                graph.handMicrophoneOver(std::move(made));
            } else if (made) {
                graph.delivery->push({GraphItem::Kind::start, Voice::microphone, {}, {}, 0});
                graph.microphone = std::move(made);
                graph.stopLookingAtHandOver();
            }
        }
    }
    graph.pw.pw_thread_loop_unlock(graph.loop);
    if (switched) {
        SystemLog("audio").write(LogLevel::info, "PipeWire capture: the microphone is " + source +
                                                     "; the one before records on until it delivers");
    }
    return switched;
}

void PipeWireCapture::watchOwnPlayback(const PulseSnapshot& snapshot) {
    if (tapOutput_.empty() || ownPlaybackReported_) {
        return;
    }
    const AudioDeviceInfo* output = snapshot.sinkNamed(tapOutput_);
    const bool ours = output != nullptr && std::any_of(snapshot.playbackStreams.begin(), snapshot.playbackStreams.end(),
                                                       [&](const PlaybackStreamInfo& stream) {
                                                           return stream.sinkIndex == output->index &&
                                                                  stream.processId == environment_.ownProcessId;
                                                       });
    if (!ours) {
        return;
    }
    // The tap records the output whole, this program's stream with it; a capture through the
    // PulseAudio protocol records each other program's stream and leaves ours out.
    ownPlaybackReported_ = true;
    SystemLog("audio").write(LogLevel::info,
                             "capture: this program plays on the output the PipeWire capture records whole; "
                             "it is replaced by one that leaves this program's sound out");
    if (onOwnPlaybackRecorded_) {
        onOwnPlaybackRecorded_();
    }
}

void PipeWireCapture::followMicrophone(const PulseSnapshot& snapshot) {
    if (!hasMicrophone_) {
        return;
    }
    Graph& graph = *graph_;
    graph.pw.pw_thread_loop_lock(graph.loop);
    snapshot_ = snapshot;
    graph.finishMicrophoneHandOver();
    if (graph.incomingMicrophone && snapshot.microphoneNamed(graph.incomingMicrophone->source) == nullptr) {
        graph.destroy(graph.incomingMicrophone);  // the new one went before it delivered
        graph.stopLookingAtHandOver();
    }
    if (graph.microphone && snapshot.microphoneNamed(graph.microphone->source) == nullptr) {
        // Its source went away: the microphone's blocks come without samples until one is back.
        graph.destroy(graph.microphone);
        graph.delivery->push({GraphItem::Kind::missing, Voice::microphone, {}, {}, 0});
    }
    if (!graph.microphone && !graph.incomingMicrophone) {
        // The same source when it is back, else the default input when it is a real one.
        const AudioDeviceInfo* source = wantedMicrophone_.empty() ? nullptr : snapshot.microphoneNamed(wantedMicrophone_);
        if (source == nullptr) {
            source = snapshot.microphoneNamed(snapshot.defaults.defaultSourceName);
        }
        if (source != nullptr) {
            graph.delivery->push({GraphItem::Kind::start, Voice::microphone, {}, {}, 0});
            graph.microphone = graph.openMicrophone(source->name, microphoneChannels(), source->channels);
        }
    }
    graph.pw.pw_thread_loop_unlock(graph.loop);
}

}  // namespace kavrel
