/*
 * Serves the audio layer from one shared `Core`, which owns the libpulse connection, the open
 * captures and the listeners. Calls that talk to the server first take the connection's lock.
 * Server events travel as bits from the loop's thread to the event thread, where `process` reads a
 * fresh snapshot, lets the open captures adapt to it and posts events to each listener's own
 * queue. When the connection is lost, the event thread tries again as long as someone listens.
 * Opening a capture chooses between PipeWire's own streams and the PulseAudio protocol, and falls
 * back to the second when the first fails.
 */
#include "Platform/Audio/PulseAudioSystem.hpp"

#include "Platform/Audio/PipeWireCapture.hpp"
#include "Platform/Audio/PipeWireLibrary.hpp"
#include "Platform/Audio/PulseCapture.hpp"
#include "Platform/Audio/PulseConnection.hpp"
#include "Platform/Audio/PulseLibrary.hpp"
#include "Platform/Audio/PulsePlaybackStream.hpp"
#include "Platform/Audio/PulseSnapshot.hpp"
#include "Platform/Audio/ThreadQueue.hpp"
#include "Platform/SystemLog.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unistd.h>

namespace kavrel {

namespace {
// Bits of `Core::pending`, one for each kind of change, so that a burst folds into one number: a
// new sink and then a new playback stream leave 2 | 4 = 6.
constexpr unsigned serverBit = 1;
constexpr unsigned devicesBit = 2;
constexpr unsigned playbackBit = 4;
constexpr unsigned recordBit = 8;
constexpr double loopRestSeconds = 0.1;

/// PipeWire's own streams record the default output whole: a tap of selected programs, or one
/// beside a stream of this program playing there (which must not be recorded back), goes
/// through the PulseAudio protocol, which records each other program's stream on its own. So
/// does a tap without a microphone: with one voice there is nothing to place against another,
/// and that protocol leaves out a stream of this program that starts playing after it opened
/// (the audio test's tone beside its meter). A capture through the graph that sees one of ours
/// start on its output later asks to be replaced (`CaptureRequest::onOwnPlaybackRecorded`).
bool usesPipeWireStreams(const CaptureRequest& request, const PulseSnapshot& snapshot) {
    // Without a tap no output is recorded, so sound of this program cannot come back in.
    if (!request.tap) {
        return true;
    }
    if (!request.microphone) {
        return false;
    }
    if (request.tap->scope != SystemTapDescription::Scope::allOtherPrograms) {
        return false;
    }
    // Null when the default output is not in the snapshot. The answer is then false, and
    // `PulseCapture::open` reports the missing output as an error.
    const AudioDeviceInfo* output = snapshot.sinkNamed(snapshot.defaults.defaultSinkName);
    const int own = static_cast<int>(getpid());
    return output != nullptr && std::none_of(snapshot.playbackStreams.begin(), snapshot.playbackStreams.end(),
                                             [&](const PlaybackStreamInfo& stream) {
                                                 // Only streams on the default output count, as that
                                                 // is what would be recorded whole. A stream without
                                                 // a process id compares unequal to `own` and so
                                                 // passes for another program's.
                                                 return stream.sinkIndex == output->index && stream.processId == own;
                                             });
}

/// Whether this capture goes through PipeWire's own streams: on a PipeWire server, with
/// `captureThroughPipeWireStreams` or its override `KAVREL_CAPTURE_THROUGH_PIPEWIRE` (1 or 0).
bool wantsPipeWireStreams(bool onPipeWire) {
    if (!onPipeWire) {
        return false;
    }
    // An unset or empty variable leaves the decision to the constant below. Once set, only exactly
    // "0" turns the graph's streams off.
    if (const char* asked = std::getenv("KAVREL_CAPTURE_THROUGH_PIPEWIRE"); asked != nullptr && *asked != '\0') {
        return std::strcmp(asked, "0") != 0;
    }
    return PulseAudioSystem::captureThroughPipeWireStreams;
}
}  // namespace

// Everything that has to outlive a single call. Queued work and subscriptions hold it weakly,
// captures hold it strongly through `keepAlive`. Two locks divide it: the connection's lock covers
// the capture sets and the known defaults, `listenersLock` covers the listeners.
struct PulseAudioSystem::Core : std::enable_shared_from_this<Core> {
    // Copied whole into each posted event, so delivery does not need the map any more. The copies
    // share one `alive` flag, which is how ending a subscription also silences events already
    // queued.
    struct Listener {
        std::shared_ptr<SerialQueue> queue;
        std::function<void(AudioSystemEvent)> callback;
        std::shared_ptr<std::atomic<bool>> alive;
    };

    Core(std::string applicationName, std::string server)
        : events(ThreadQueue::make("kavrel-pa-events")), connection(std::move(applicationName), std::move(server)) {}

    void start() {
        // Sound is taken in at most ten times a second, however small the pieces the server sends
        // (where the server keeps it until then).
        connection.setRest(loopRestSeconds);
        // The handler itself may use a plain `this`, since it is stored in a member of this
        // object. The work it posts can still be waiting when the object is gone, so that takes a
        // weak pointer and does nothing if the lock fails.
        connection.setLostHandler([this] {
            // On the loop's thread: the event thread connects anew.
            events->async([weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->reconnect(PulseAudioSystem::reconnectFirstSeconds);
                }
            });
        });
        connection.setEventHandler([this](pa_subscription_event_type_t type, std::uint32_t) {
            // On the loop's thread: only note what changed; the event thread reads the details.
            const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            // Stays 0 for other kinds of events, which are dropped below. Sources and sinks share
            // a bit because listeners hear one event for both.
            unsigned bit = 0;
            if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
                bit = serverBit;
            } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SINK) {
                bit = devicesBit;
            } else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
                bit = playbackBit;
            } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
                bit = recordBit;
            }
            // `fetch_or` returns the bits from before. If there were some, a run of `process` is
            // already due that has not taken them yet and will find this one too. For example, a
            // sink event on 0 stores 2 and posts a run; a source event right after finds 2 and
            // posts nothing.
            if (bit == 0 || (pending.fetch_or(bit) != 0)) {
                return;
            }
            events->async([weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->process();
                }
            });
        });
    }

    /// On the event thread: while anyone listens, connects again once a server answers, trying
    /// after `wait` seconds and then ever less often; then everything may have changed.
    void reconnect(double wait) {
        {
            // Held for the check only. Each failed attempt comes back through here, so the retries
            // end once the last listener has gone.
            std::lock_guard guard(listenersLock);
            if (listeners.empty()) {
                return;  // the next call connects
            }
        }
        reconnectTimer = events->after(wait, [weak = weak_from_this(), wait] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            bool connected = false;
            {
                // The lock covers the attempt alone; `process` below takes it again for its own
                // reading.
                PulseConnection::Locked locked(self->connection);
                connected = self->connection.ensureConnected().has_value();
            }
            if (!connected) {
                // Doubles up to the limit: from 1 second the waits are 1, 2, 4, 8, 16 and then 30,
                // as 32 is cut to 30.
                self->reconnect(std::min(2 * wait, PulseAudioSystem::reconnectMostSeconds));
                return;
            }
            // No events came while the connection was down, so every kind counts as changed. The
            // server bit reports nothing by itself: `process` compares the defaults on each run,
            // whatever the bits say.
            self->pending.fetch_or(serverBit | devicesBit | playbackBit | recordBit);
            self->process();
        });
    }

    // Runs on the event thread. It takes the bits before it reads the snapshot: a change that
    // comes during the reading finds `pending` empty and posts another run. Were the bits taken
    // afterwards, such a change could be cleared without its details ever having been read.
    void process() {
        const unsigned changed = pending.exchange(0);
        std::vector<AudioSystemEvent> toReport;
        {
            PulseConnection::Locked locked(connection);
            auto snapshot = PulseSnapshot::fetch(connection);
            // Without a snapshot there is nothing to compare or to adapt to. After a lost
            // connection, `reconnect` sets all the bits again while anyone listens.
            if (!snapshot) {
                return;
            }
            // A change needs an earlier value: the first reading only records the defaults and
            // reports nothing about them.
            if (knownDefaults) {
                if (snapshot->defaults.defaultSourceName != knownDefaults->defaultSourceName) {
                    toReport.push_back(AudioSystemEvent::defaultInputChanged);
                }
                if (snapshot->defaults.defaultSinkName != knownDefaults->defaultSinkName) {
                    toReport.push_back(AudioSystemEvent::defaultOutputChanged);
                }
            }
            knownDefaults = snapshot->defaults;
            // Both sets change only with the connection's lock held, so a capture that closes on
            // another thread cannot leave its set in the middle of these loops.
            for (PulseCapture* capture : captures) {
                capture->reconcile(*snapshot);
            }
            for (PipeWireCapture* capture : graphCaptures) {
                capture->reconcile(*snapshot);
            }
        }
        // The captures have been adapted by now, so a listener that reacts to an event finds them
        // already following the new state.
        if ((changed & devicesBit) != 0) {
            toReport.push_back(AudioSystemEvent::devicesChanged);
        }
        if ((changed & playbackBit) != 0) {
            toReport.push_back(AudioSystemEvent::playbackStreamsChanged);
        }
        if ((changed & recordBit) != 0) {
            toReport.push_back(AudioSystemEvent::recordStreamsChanged);
        }
        if (toReport.empty()) {
            return;
        }
        // The listeners are copied under their lock and served after it is released, so posting
        // does not hold up a `subscribe` or the end of a subscription.
        std::vector<Listener> current;
        {
            std::lock_guard guard(listenersLock);
            for (const auto& [id, listener] : listeners) {
                current.push_back(listener);
            }
        }
        for (const auto& listener : current) {
            for (const AudioSystemEvent event : toReport) {
                // `alive` is tested on the listener's queue, right before the call, and not when
                // posting: the subscription may end while the event waits there.
                listener.queue->async([listener, event] {
                    if (listener.alive->load()) {
                        listener.callback(event);
                    }
                });
            }
        }
    }

    // Declared first so that it is destroyed last: the connection's loop posts to it.
    std::shared_ptr<ThreadQueue> events;
    PulseConnection connection;
    // Set on the loop's thread and emptied on the event thread, hence atomic and not under either
    // lock.
    std::atomic<unsigned> pending = 0;
    std::shared_ptr<QueueTimer> reconnectTimer;  // on the event thread only
    // With the loop's lock held:
    std::set<PulseCapture*> captures;
    // Plain pointers here and in `captures`: the caller owns the captures, and each one takes
    // itself out through its `forget` callback before it goes.
    std::set<PipeWireCapture*> graphCaptures;
    // The defaults that later readings are compared with; empty until the first successful
    // reading. Only `process` replaces a value that is there. The other places fill it when empty,
    // since overwriting it would hide a change that was not reported yet.
    std::optional<AudioServerDefaults> knownDefaults;

    // Apart from the connection's lock, so that ending a subscription does not wait for a call
    // that is busy with the server.
    std::mutex listenersLock;
    std::map<std::uint64_t, Listener> listeners;
    std::uint64_t nextListener = 1;
};

namespace {
// Ends a subscription when it is destroyed. `Core` is private to `PulseAudioSystem` and cannot be
// named here, so it is held as `weak_ptr<void>`, which is enough to tell whether it still exists.
class PulseSubscription final : public AudioSubscription {
public:
    PulseSubscription(std::weak_ptr<void> core, std::function<void()> remove) : core_(std::move(core)), remove_(std::move(remove)) {}
    ~PulseSubscription() override {
        if (!core_.expired()) {
            remove_();
        }
    }

private:
    std::weak_ptr<void> core_;
    std::function<void()> remove_;
};
}  // namespace

PulseAudioSystem::PulseAudioSystem(std::string applicationName, std::string server)
    : core_(std::make_shared<Core>(std::move(applicationName), std::move(server))) {
    // A separate step after construction, because `weak_from_this` has nothing to give until the
    // shared pointer owns the object.
    core_->start();
}

// Gives up this object's share of `Core` only. An open capture holds its own share, so the
// connection stays until the last of them is gone as well.
PulseAudioSystem::~PulseAudioSystem() = default;

// More than a look at the present state: it makes the connection when there is none, and so may
// take as long as an attempt to connect.
bool PulseAudioSystem::isReachable() {
    PulseConnection::Locked locked(core_->connection);
    return core_->connection.ensureConnected().has_value();
}

// A failed reading and a server without inputs both give an empty list. The lists of outputs,
// playback streams and record streams below behave the same way.
std::vector<AudioDeviceInfo> PulseAudioSystem::sources() {
    PulseConnection::Locked locked(core_->connection);
    return PulseSnapshot::fetchSources(core_->connection).value_or(std::vector<AudioDeviceInfo>{});
}

std::vector<AudioDeviceInfo> PulseAudioSystem::sinks() {
    PulseConnection::Locked locked(core_->connection);
    return PulseSnapshot::fetchSinks(core_->connection).value_or(std::vector<AudioDeviceInfo>{});
}

std::optional<AudioServerDefaults> PulseAudioSystem::defaults() {
    PulseConnection::Locked locked(core_->connection);
    auto defaults = PulseSnapshot::fetchDefaults(core_->connection);
    // Fills the known defaults but leaves an existing value alone: if this call saw a change
    // before `process` did and stored it, the listeners would never hear of it.
    if (defaults && !core_->knownDefaults) {
        core_->knownDefaults = defaults;
    }
    return defaults;
}

std::vector<PlaybackStreamInfo> PulseAudioSystem::playbackStreams() {
    PulseConnection::Locked locked(core_->connection);
    return PulseSnapshot::fetchPlaybackStreams(core_->connection).value_or(std::vector<PlaybackStreamInfo>{});
}

std::vector<RecordStreamInfo> PulseAudioSystem::recordStreams() {
    PulseConnection::Locked locked(core_->connection);
    return PulseSnapshot::fetchRecordStreams(core_->connection).value_or(std::vector<RecordStreamInfo>{});
}

namespace {
// Where the answer to one request is put. It lives on the stack of the waiting caller, which must
// not leave before the wait is over.
struct SuccessRead {
    PulseConnection* connection = nullptr;
    bool success = false;
};
// Runs on the loop's thread. The result is stored before the signal, which wakes the caller to
// read it.
void onSuccess(pa_context*, int success, void* userdata) {
    auto* read = static_cast<SuccessRead*>(userdata);
    read->success = success != 0;
    read->connection->signal();
}
}  // namespace

// Leaves the known defaults as they are, so the change is reported to listeners the ordinary way,
// once the server's event reaches `process`.
std::expected<void, AudioSystemError> PulseAudioSystem::setDefaultSink(const std::string& name) {
    PulseConnection& connection = core_->connection;
    PulseConnection::Locked locked(connection);
    if (auto connected = connection.ensureConnected(); !connected) {
        return std::unexpected(connected.error());
    }
    SuccessRead read{&connection, false};
    // There are two ways to fail: the request is not completed, or it is answered with a refusal.
    // The lock is kept until `lastError` has been read, since that belongs to the connection and a
    // later request could replace it.
    if (!connection.await(pulse().pa_context_set_default_sink(connection.context(), name.c_str(), &onSuccess, &read)) ||
        !read.success) {
        return std::unexpected(AudioSystemError{connection.lastError(), "set default output"});
    }
    return {};
}

int PulseAudioSystem::ownProcessId() const { return static_cast<int>(::getpid()); }

// Gives a subscription even when no server answers; the failed connect is not reported to the
// caller.
std::unique_ptr<AudioSubscription> PulseAudioSystem::subscribe(std::shared_ptr<SerialQueue> queue,
                                                               std::function<void(AudioSystemEvent)> listener) {
    auto alive = std::make_shared<std::atomic<bool>>(true);
    std::uint64_t id = 0;
    {
        std::lock_guard guard(core_->listenersLock);
        id = core_->nextListener++;
        // Entered before the connection is made, so that events which start to flow with it
        // already find the listener.
        core_->listeners.emplace(id, Core::Listener{std::move(queue), std::move(listener), alive});
    }
    {
        // Events flow only once connected; the known defaults are what later changes compare to.
        PulseConnection::Locked locked(core_->connection);
        if (core_->connection.ensureConnected() && !core_->knownDefaults) {
            core_->knownDefaults = PulseSnapshot::fetchDefaults(core_->connection);
        }
    }
    std::weak_ptr<Core> weak = core_;
    // The flag is cleared before the entry is erased, because copies taken by `process` and events
    // waiting in the queue no longer look at the map. The weak pointer keeps a forgotten
    // subscription from holding the connection open.
    return std::make_unique<PulseSubscription>(weak, [weak, id, alive] {
        alive->store(false);
        if (auto core = weak.lock()) {
            std::lock_guard guard(core->listenersLock);
            core->listeners.erase(id);
        }
    });
}

// Works out the microphone from one snapshot, then picks the path. A failure of PipeWire's streams
// is only logged, and the capture is opened through the PulseAudio protocol; a failure there goes
// back to the caller.
std::expected<std::unique_ptr<AudioCapture>, AudioSystemError> PulseAudioSystem::openCapture(
    const CaptureRequest& request, std::shared_ptr<SerialQueue> queue, AudioCaptureCallback callback) {
    PulseConnection& connection = core_->connection;
    // Optional so that it can be released while PipeWire's streams open and taken again for the
    // other path.
    std::optional<PulseConnection::Locked> locked(std::in_place, connection);
    if (auto connected = connection.ensureConnected(); !connected) {
        return std::unexpected(connected.error());
    }
    auto snapshot = PulseSnapshot::fetch(connection);
    if (!snapshot) {
        return std::unexpected(AudioSystemError{connection.lastError(), "read the sound server's devices"});
    }
    if (!core_->knownDefaults) {
        core_->knownDefaults = snapshot->defaults;
    }
    // Stays empty when no microphone was asked for, and also when it is missing but the request
    // allows that and has a tap to carry the capture meanwhile. An empty name in the request
    // stands for the server's default input.
    std::optional<AudioDeviceInfo> microphone;
    if (request.microphone) {
        // Only a real input: when the last one goes, the server's default input is a monitor of
        // an output, and recording that would take the computer's sound for the user's voice.
        const std::string name = request.microphone->empty() ? snapshot->defaults.defaultSourceName : *request.microphone;
        if (const AudioDeviceInfo* source = snapshot->microphoneNamed(name)) {
            microphone = *source;
        } else if (!request.microphoneMayBeMissing || !request.tap) {
            // Only for the wording of the error: it separates a name that exists but is an
            // output's monitor from one that cannot be found.
            const bool monitor = std::any_of(snapshot->sources.begin(), snapshot->sources.end(),
                                             [&](const AudioDeviceInfo& source) {
                                                 return source.name == name && source.monitorOfSink;
                                             });
            return std::unexpected(AudioSystemError{
                PA_ERR_NOENTITY, "microphone " + name + (monitor ? ": a monitor of an output, not an input" : "")});
        }
    }
    if (wantsPipeWireStreams(connection.onPipeWire()) && usesPipeWireStreams(request, *snapshot)) {
        // When the library cannot be had, the code goes on to the PulseAudio path below with the
        // lock still held.
        if (const PipeWireLibrary* library = PipeWireLibrary::initialised()) {
            PipeWireCapture::Environment environment;
            environment.library = library;
            environment.applicationName = connection.applicationName();
            environment.ownProcessId = ownProcessId();
            std::weak_ptr<Core> weak = core_;
            // Takes the connection's lock itself, as that is what guards `graphCaptures`.
            environment.forget = [weak](PipeWireCapture* capture) {
                if (auto core = weak.lock()) {
                    PulseConnection::Locked forgetting(core->connection);
                    core->graphCaptures.erase(capture);
                }
            };
            environment.keepAlive = core_;
            // Not with the server's lock: the other captures' sound goes on while this one opens.
            locked.reset();
            // `queue` and `callback` are not moved here, because the PulseAudio path needs them if
            // this fails.
            auto capture = PipeWireCapture::open(std::move(environment), request, microphone, *snapshot, queue, callback);
            if (capture) {
                SystemLog("audio").write(LogLevel::info,
                                         "capture: through PipeWire's own streams, placed by the graph's clock");
                // The capture enters the set only once it is open, so `process` never meets a
                // half-opened one. The price is that changes during the opening passed it by.
                PulseConnection::Locked registering(connection);
                core_->graphCaptures.insert(capture->get());
                // What changed while it opened (a stream of ours that started, a source that
                // went) is followed at once, not at the server's next event.
                if (auto now = PulseSnapshot::fetch(connection)) {
                    (*capture)->reconcile(*now);
                }
                return std::unique_ptr<AudioCapture>(std::move(*capture));
            }
            SystemLog("audio").write(LogLevel::error, "capture: " + capture.error().text +
                                                          "; through the PulseAudio protocol instead");
            // Taken again because the path below works on the connection and on `captures`.
            locked.emplace(connection);
        }
    } else {
        SystemLog("audio").write(LogLevel::info, connection.onPipeWire()
                                                     ? "capture: through PipeWire's PulseAudio server, placed by its timing"
                                                     : "capture: through PulseAudio, placed by its timing");
    }
    PulseCapture::Environment environment;
    environment.connection = &connection;
    environment.ownProcessId = ownProcessId();
    std::weak_ptr<Core> weak = core_;
    // Takes no lock, unlike the one for PipeWire's captures: `PulseCapture::stop` calls it with
    // the connection's lock already held.
    environment.forget = [weak](PulseCapture* capture) {
        if (auto core = weak.lock()) {
            core->captures.erase(capture);
        }
    };
    // `environment.connection` points into `Core`, so the capture must keep `Core` alive for as
    // long as it uses it.
    environment.keepAlive = core_;
    auto capture = PulseCapture::open(std::move(environment), request, microphone, *snapshot, std::move(queue),
                                      std::move(callback));
    if (!capture) {
        return std::unexpected(capture.error());
    }
    // Entered only after success, which is why a capture that gave up while opening has nothing to
    // take out. Moving the `unique_ptr` on the next line leaves the object where it is, so the
    // pointer in the set stays right.
    core_->captures.insert(capture->get());
    return std::unique_ptr<AudioCapture>(std::move(*capture));
}

std::expected<std::unique_ptr<AudioPlayback>, AudioSystemError> PulseAudioSystem::openPlayback(
    const PlaybackRequest& request, AudioRenderCallback render) {
    PulseConnection& connection = core_->connection;
    // Declared outside the block so that the lock is released before the result is looked at and
    // handed over. Unlike captures, playback streams enter no set here, and `process` does not
    // adapt them.
    std::expected<std::unique_ptr<PulsePlaybackStream>, AudioSystemError> stream;
    {
        PulseConnection::Locked locked(connection);
        if (auto connected = connection.ensureConnected(); !connected) {
            return std::unexpected(connected.error());
        }
        stream = PulsePlaybackStream::open(connection, core_, request, std::move(render));
    }
    if (!stream) {
        return std::unexpected(stream.error());
    }
    return std::unique_ptr<AudioPlayback>(std::move(*stream));
}

}  // namespace kavrel
