#include "Platform/Audio/PulseLoop.hpp"

#include "Platform/Audio/PulseLibrary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kavrel {

PulseLoop::PulseLoop(std::string threadName) : threadName_(std::move(threadName)) {}

bool PulseLoop::start() {
    if (isRunning()) {
        return true;
    }
    if (PulseLibrary::shared() == nullptr) {
        return false;
    }
    if (restFd_ < 0) {
        restFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    if (mainloop_ == nullptr) {
        mainloop_ = pulse().pa_mainloop_new();
    }
    if (mainloop_ == nullptr || restFd_ < 0) {
        return false;
    }
    pulse().pa_mainloop_set_poll_func(mainloop_, &PulseLoop::poll, this);
    // The caller holds the lock: the thread takes it once the caller lets go.
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), threadName_.substr(0, 15).c_str());
        run();
    });
    return true;
}

PulseLoop::~PulseLoop() {
    if (thread_.joinable()) {
        lock();
        pulse().pa_mainloop_quit(mainloop_, 0);
        unlock();
        thread_.join();
    }
    if (mainloop_ != nullptr) {  // made only once the library was there
        pulse().pa_mainloop_free(mainloop_);
    }
    if (restFd_ >= 0) {
        ::close(restFd_);
    }
}

pa_mainloop_api* PulseLoop::api() const { return mainloop_ != nullptr ? pulse().pa_mainloop_get_api(mainloop_) : nullptr; }

void PulseLoop::run() {
    loopThread_ = std::this_thread::get_id();
    std::lock_guard guard(mutex_);  // released only while it waits (see `pollFor`)
    int result = 0;
    pulse().pa_mainloop_run(mainloop_, &result);
}

void PulseLoop::lock() { mutex_.lock(); }

void PulseLoop::unlock() {
    mutex_.unlock();
    if (!inLoopThread()) {
        interruptRest();  // whatever it asked of the server goes out now
    }
}

void PulseLoop::wait() {
    ++waiters_;  // no rest until the answer is in
    interruptRest();
    signalled_.wait(mutex_);
    --waiters_;
}

void PulseLoop::signal() { signalled_.notify_all(); }

bool PulseLoop::inLoopThread() const { return loopThread_.load() == std::this_thread::get_id(); }

void PulseLoop::setRest(double seconds) {
    restMicroseconds_ = static_cast<long>(std::max(seconds, 0.0) * 1e6);
}

void PulseLoop::stayPrompt() {
    ++prompt_;
    interruptRest();
}

void PulseLoop::mayRest() { --prompt_; }

void PulseLoop::interruptRest() {
    wanted_ = true;
    if (resting_.load()) {
        const std::uint64_t one = 1;
        (void)!::write(restFd_, &one, sizeof one);
    }
}

int PulseLoop::poll(struct pollfd* fds, unsigned long count, int timeout, void* self) {
    return static_cast<PulseLoop*>(self)->pollFor(fds, count, timeout);
}

int PulseLoop::pollFor(struct pollfd* fds, unsigned long count, int timeout) {
    using namespace std::chrono;
    mutex_.unlock();  // other threads may call in while the loop waits
    // A rest only ever comes before a wait (work the loop has queued for itself runs at once),
    // and what arrives meanwhile is taken in right after it.
    if (timeout != 0) {
        const auto rest = microseconds(restMicroseconds_.load());
        const auto now = steady_clock::now();
        if (rest.count() > 0 && now < lastWake_ + rest) {
            int restMilliseconds = static_cast<int>(std::ceil(duration<double, std::milli>(lastWake_ + rest - now).count()));
            if (timeout > 0) {
                restMilliseconds = std::min(restMilliseconds, timeout);
            }
            resting_ = true;
            if (!wanted_.exchange(false) && waiters_.load() == 0 && prompt_.load() == 0) {
                struct pollfd interrupt {restFd_, POLLIN, 0};
                if (::poll(&interrupt, 1, restMilliseconds) > 0) {
                    std::uint64_t ends = 0;
                    (void)!::read(restFd_, &ends, sizeof ends);
                }
            }
            resting_ = false;
            if (timeout > 0) {
                timeout = std::max(timeout - static_cast<int>(duration_cast<milliseconds>(steady_clock::now() - now).count()), 0);
            }
        }
        wanted_ = false;
    }
    const int result = ::poll(fds, count, timeout);
    if (timeout != 0) {
        lastWake_ = steady_clock::now();
    }
    mutex_.lock();
    return result;
}

}  // namespace kavrel
