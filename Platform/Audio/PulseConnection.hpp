#pragma once

#include "Platform/Audio/AudioSystemError.hpp"
#include "Platform/Audio/PulseLoop.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <pulse/pulseaudio.h>

namespace kavrel {

/// One connection to the sound server on a libpulse main loop of its own thread (`PulseLoop`).
///
/// Every libpulse call is made with the loop locked (`Locked`); libpulse callbacks run on the
/// loop's thread with the lock already held, and must never wait there.
class PulseConnection {
public:
    /// `server`: the server's address; empty for the one libpulse finds (`PULSE_SERVER`, the
    /// session's own).
    explicit PulseConnection(std::string applicationName, std::string server = {});
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    /// Holds the loop's lock for a scope. Never from the loop's own thread.
    class Locked {
    public:
        explicit Locked(PulseConnection& connection);
        ~Locked();
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        PulseConnection& connection_;
    };

    /// With the lock held: connects when there is no usable connection (a new one after the
    /// server went away). The first call loads libpulse and starts the loop's thread. Fails when
    /// no server answers, and as if none did when libpulse is missing.
    std::expected<void, AudioSystemError> ensureConnected();
    /// With the lock held: the context, or null when not connected.
    pa_context* context() const { return context_; }
    /// How long the loop rests after each wake-up (see `PulseLoop`); 0: none. Only on
    /// PulseAudio: on PipeWire's PulseAudio server the loop never rests (resting has not been
    /// measured there; that server keeps about 11 s of a record stream's sound for a late reader).
    void setRest(double seconds);
    /// With the lock held: whether the server is PipeWire's PulseAudio server, whose timing of a
    /// record stream a capture places its streams by.
    bool onPipeWire() const { return onPipeWire_; }
    const std::string& applicationName() const { return applicationName_; }
    /// While a stream must be served at once (playback), the loop does not rest; each call of
    /// `stayPrompt` is ended by one of `mayRest`.
    void stayPrompt() { loop_.stayPrompt(); }
    void mayRest() { loop_.mayRest(); }
    bool inLoopThread() const;
    /// The server's error number of the last failed call.
    int lastError() const;
    /// Bumped with every new connection, so that users can tell theirs went away.
    std::uint64_t generation() const { return generation_; }

    /// With the lock held: waits until the operation is done, then releases it. False for a null
    /// operation.
    bool await(pa_operation* operation);
    /// With the lock held: waits until `done()` holds; false when the connection failed first.
    bool waitUntil(const std::function<bool()>& done);
    /// From a libpulse callback: wakes the waiters.
    void signal();
    /// With the lock held, never on the loop's thread: asks the server for an answer and waits
    /// for it, so that whatever it sent before (the sound of the record streams included) has
    /// been taken in. False when the connection failed first.
    bool roundTrip();

    /// Called on the loop's thread for every server event once subscribed (set before the first
    /// connection; it stays for every later one).
    void setEventHandler(std::function<void(pa_subscription_event_type_t, std::uint32_t)> handler);
    /// Called on the loop's thread when a connection that was made ends without being asked to
    /// (the server went away or restarted); set before the first connection.
    void setLostHandler(std::function<void()> handler);

private:
    void disconnect();
    /// With the lock held, never on the loop's thread: the server's name, once it answered;
    /// none when the connection failed first.
    std::optional<std::string> serverName();
    static void onContextState(pa_context* context, void* self);
    struct ServerInfoAnswer {
        PulseConnection* connection;
        std::string name;
    };
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* answer);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    std::string applicationName_;
    std::string server_;
    PulseLoop loop_;
    pa_context* context_ = nullptr;
    std::uint64_t generation_ = 0;
    double rest_ = 0;  // as asked; what the loop does depends on the server too
    bool serverKeepsSound_ = true;
    bool onPipeWire_ = false;
    std::function<void(pa_subscription_event_type_t, std::uint32_t)> eventHandler_;
    std::function<void()> lostHandler_;
    bool ready_ = false;  // the context reached its ready state and has not failed since
};

}  // namespace kavrel
