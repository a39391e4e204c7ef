/*
 * Keeps one libpulse context on the loop's thread and turns the library's asynchronous answers
 * into calls that block the caller. A caller takes `Locked`, calls `ensureConnected`, then starts
 * operations and waits in `await` or `waitUntil`. The wait lets go of the lock, the loop's thread
 * runs a callback, the callback signals, and the waiter checks its own condition again. Server
 * events and the loss of a connection go the other way, from the static callbacks to the two
 * stored handlers.
 */
#include "Platform/Audio/PulseConnection.hpp"

#include "Platform/Audio/PulseLibrary.hpp"

#include <optional>
#include <string>

namespace kavrel {

PulseConnection::PulseConnection(std::string applicationName, std::string server)
    : applicationName_(std::move(applicationName)), server_(std::move(server)), loop_("kavrel-pulse") {}

// A loop that never started has no context to close, so the lock is skipped. Otherwise the context
// must go here, while `loop_` still exists: its destructor frees the main loop the context runs
// on.
PulseConnection::~PulseConnection() {
    if (!loop_.isRunning()) {
        return;
    }
    Locked locked(*this);
    disconnect();
}

PulseConnection::Locked::Locked(PulseConnection& connection) : connection_(connection) { connection_.loop_.lock(); }

PulseConnection::Locked::~Locked() { connection_.loop_.unlock(); }

bool PulseConnection::inLoopThread() const { return loop_.inLoopThread(); }

// Without a context there is no errno to ask for, so the answer is the same code as when no server
// is reached.
int PulseConnection::lastError() const { return context_ != nullptr ? pulse().pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED; }

void PulseConnection::setEventHandler(std::function<void(pa_subscription_event_type_t, std::uint32_t)> handler) {
    eventHandler_ = std::move(handler);
}

void PulseConnection::setLostHandler(std::function<void()> handler) { lostHandler_ = std::move(handler); }

// Clearing `ready_` and both callbacks comes before the disconnect, so that ending a connection on
// purpose never reaches `onContextState` and is not reported as lost. With no context it does
// nothing more, so calling it twice is harmless.
void PulseConnection::disconnect() {
    ready_ = false;
    if (context_ != nullptr) {
        pulse().pa_context_set_state_callback(context_, nullptr, nullptr);
        pulse().pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pulse().pa_context_disconnect(context_);
        pulse().pa_context_unref(context_);
        context_ = nullptr;
    }
}

std::expected<void, AudioSystemError> PulseConnection::ensureConnected() {
    if (PulseLibrary::shared() == nullptr) {
        // Without libpulse no server can be reached: the same as none answering.
        return std::unexpected(AudioSystemError{PA_ERR_CONNECTIONREFUSED, "load libpulse"});
    }
    if (!loop_.start()) {
        return std::unexpected(AudioSystemError{PA_ERR_INTERNAL, "sound server main loop"});
    }
    if (context_ != nullptr && pulse().pa_context_get_state(context_) == PA_CONTEXT_READY) {
        return {};
    }
    // A context that failed cannot be connected again, so the old one is dropped and a new one
    // made.
    disconnect();
    pa_proplist* properties = pulse().pa_proplist_new();
    pulse().pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, applicationName_.c_str());
    pulse().pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.kavrey.desktop");
    context_ = pulse().pa_context_new_with_proplist(loop_.api(), applicationName_.c_str(), properties);
    pulse().pa_proplist_free(properties);
    if (context_ == nullptr) {
        return std::unexpected(AudioSystemError{PA_ERR_INTERNAL, "sound server context"});
    }
    pulse().pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
    if (pulse().pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                                   nullptr) < 0) {
        // Read before `disconnect`, which releases the context that holds the error number.
        const int error = pulse().pa_context_errno(context_);
        disconnect();
        return std::unexpected(AudioSystemError{error, "connect to the sound server"});
    }
    // All waiters share one signal, so a wake-up may be meant for another one, and the state is
    // read afresh each time. `onContextState` signals at every change, through the intermediate
    // states up to ready or failed.
    for (;;) {
        const pa_context_state_t state = pulse().pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const int error = pulse().pa_context_errno(context_);
            disconnect();
            return std::unexpected(AudioSystemError{error, "connect to the sound server"});
        }
        loop_.wait();
    }
    ++generation_;
    ready_ = true;
    // PipeWire's server ("PulseAudio (on PipeWire 0.3.65)") keeps up to about 11 s (4 MiB) of a
    // record stream's sound for a reader that is late, then drops all of it but the last fragment
    // and counts what it dropped in the stream's read index. Whether the loop may rest there has
    // not been measured, so it does not.
    onPipeWire_ = serverName().value_or("").find("PipeWire") != std::string::npos;
    // Applied anew for each connection, as the server may differ from the last. With a rest of
    // 0.02 s asked for, the loop gets 0 on PipeWire and 0.02 again once a later connection reaches
    // PulseAudio.
    serverKeepsSound_ = !onPipeWire_;
    loop_.setRest(serverKeepsSound_ ? rest_ : 0);
    pulse().pa_context_set_subscribe_callback(context_, &PulseConnection::onEvent, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                          PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
    // Nobody waits for the answer; giving up the reference does not cancel the request.
    if (pa_operation* operation = pulse().pa_context_subscribe(context_, mask, nullptr, nullptr)) {
        pulse().pa_operation_unref(operation);
    }
    return {};
}

void PulseConnection::setRest(double seconds) {
    rest_ = seconds;
    loop_.setRest(serverKeepsSound_ ? rest_ : 0);
}

std::optional<std::string> PulseConnection::serverName() {
    if (context_ == nullptr) {
        return std::nullopt;
    }
    // The answer lives on this stack frame. That holds because `await` returns only when the
    // operation is done or cancelled, after which the callback no longer writes to it.
    ServerInfoAnswer answer{this, {}};
    if (!await(pulse().pa_context_get_server_info(context_, &PulseConnection::onServerInfo, &answer))) {
        return std::nullopt;
    }
    return answer.name;
}

// A named function, not a lambda: the thread checker's exception for reading libpulse's
// recycled packets names it (tests/ThreadSanitizer.supp).
void PulseConnection::onServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto* answer = static_cast<ServerInfoAnswer*>(data);
    // A missing name leaves the string empty, which still counts as an answer: `roundTrip` is then
    // true.
    if (info != nullptr && info->server_name != nullptr) {
        answer->name = info->server_name;
    }
    answer->connection->signal();
}

bool PulseConnection::await(pa_operation* operation) {
    if (operation == nullptr) {
        return false;
    }
    while (pulse().pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(context_))) {
            // Cancelling leaves the state other than done, so the result below is false.
            pulse().pa_operation_cancel(operation);
            break;
        }
        loop_.wait();
    }
    const bool done = pulse().pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pulse().pa_operation_unref(operation);
    return done;
}

// `done` is tested before the connection, so a condition that already holds gives true even after
// the connection failed.
bool PulseConnection::waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(context_))) {
            return false;
        }
        loop_.wait();
    }
    return true;
}

void PulseConnection::signal() { loop_.signal(); }

bool PulseConnection::roundTrip() { return serverName().has_value(); }

void PulseConnection::onContextState(pa_context* context, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    // Comes before the test of `ready_`, because `ensureConnected` waits for these changes while
    // it is still false.
    connection->signal();
    // A failure while connecting is returned by `ensureConnected` instead. Clearing `ready_` first
    // keeps the handler to one call for each connection.
    if (connection->ready_ && context == connection->context_ &&
        !PA_CONTEXT_IS_GOOD(pulse().pa_context_get_state(context))) {
        connection->ready_ = false;
        if (connection->lostHandler_) {
            connection->lostHandler_();
        }
    }
}

void PulseConnection::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    if (connection->eventHandler_) {
        connection->eventHandler_(type, index);
    }
}

}  // namespace kavrel
