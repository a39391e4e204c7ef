#include "Platform/Audio/PulseConnection.hpp"

namespace kavrel {

PulseConnection::PulseConnection(std::string applicationName) : applicationName_(std::move(applicationName)) {
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ != nullptr) {
        pa_threaded_mainloop_set_name(mainloop_, "kavrel-pulse");
        if (pa_threaded_mainloop_start(mainloop_) < 0) {
            pa_threaded_mainloop_free(mainloop_);
            mainloop_ = nullptr;
        }
    }
}

PulseConnection::~PulseConnection() {
    if (mainloop_ == nullptr) {
        return;
    }
    {
        Locked locked(*this);
        disconnect();
    }
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

PulseConnection::Locked::Locked(PulseConnection& connection) : connection_(connection) {
    if (connection_.mainloop_ != nullptr) {
        pa_threaded_mainloop_lock(connection_.mainloop_);
    }
}

PulseConnection::Locked::~Locked() {
    if (connection_.mainloop_ != nullptr) {
        pa_threaded_mainloop_unlock(connection_.mainloop_);
    }
}

bool PulseConnection::inLoopThread() const {
    return mainloop_ != nullptr && pa_threaded_mainloop_in_thread(mainloop_) != 0;
}

int PulseConnection::lastError() const { return context_ != nullptr ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED; }

void PulseConnection::setEventHandler(std::function<void(pa_subscription_event_type_t, std::uint32_t)> handler) {
    eventHandler_ = std::move(handler);
}

void PulseConnection::disconnect() {
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

std::expected<void, AudioSystemError> PulseConnection::ensureConnected() {
    if (mainloop_ == nullptr) {
        return std::unexpected(AudioSystemError{PA_ERR_INTERNAL, "sound server main loop"});
    }
    if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) {
        return {};
    }
    disconnect();
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, applicationName_.c_str());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.kavrey.desktop");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), applicationName_.c_str(), properties);
    pa_proplist_free(properties);
    if (context_ == nullptr) {
        return std::unexpected(AudioSystemError{PA_ERR_INTERNAL, "sound server context"});
    }
    pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const int error = pa_context_errno(context_);
        disconnect();
        return std::unexpected(AudioSystemError{error, "connect to the sound server"});
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const int error = pa_context_errno(context_);
            disconnect();
            return std::unexpected(AudioSystemError{error, "connect to the sound server"});
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
    ++generation_;
    pa_context_set_subscribe_callback(context_, &PulseConnection::onEvent, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE |
                                                          PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                          PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
    if (pa_operation* operation = pa_context_subscribe(context_, mask, nullptr, nullptr)) {
        pa_operation_unref(operation);
    }
    return {};
}

bool PulseConnection::await(pa_operation* operation) {
    if (operation == nullptr) {
        return false;
    }
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            pa_operation_cancel(operation);
            break;
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

bool PulseConnection::waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            return false;
        }
        pa_threaded_mainloop_wait(mainloop_);
    }
    return true;
}

void PulseConnection::signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

void PulseConnection::onContextState(pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }

void PulseConnection::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    if (connection->eventHandler_) {
        connection->eventHandler_(type, index);
    }
}

}  // namespace kavrel
