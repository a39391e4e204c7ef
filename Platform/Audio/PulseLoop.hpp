#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <pulse/mainloop.h>

namespace kavrel {

/// libpulse's main loop on a thread of its own, run as libpulse's threaded main loop runs it
/// (one lock: held by the loop while it dispatches, taken by other threads around their calls;
/// a condition to wait on for what a callback signals), with one difference: once it has taken
/// in everything the server sent, it rests a while before it waits for more.
///
/// A server sends a record stream's sound in pieces as small as the lowest latency any of its
/// programs asks of the device, each one a wake-up of the loop's thread. Resting between rounds
/// lets those pieces gather (the server and the shared memory hold them) and takes them all in
/// one wake-up, whatever the other programs ask for. Calls from other threads end the rest at
/// once, and it does not rest while a thread waits for an answer, so requests and answers are
/// never held back by it; only what the server sends by itself (sound, events) waits, at most
/// the rest. A stream that plays must be served at once: while one does, the loop stays prompt.
class PulseLoop {
public:
    /// Touches no library and starts no thread: that is `start()`'s.
    explicit PulseLoop(std::string threadName);
    /// Stops the loop's thread and waits for it.
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    /// With the lock held: loads libpulse (`PulseLibrary::shared()`), makes the loop and starts
    /// its thread, unless that was done. False when libpulse is missing or the loop could not be
    /// made or started.
    bool start();
    /// With the lock held: false until `start()` succeeded.
    bool isRunning() const { return mainloop_ != nullptr && thread_.joinable(); }
    pa_mainloop_api* api() const;

    /// Around every libpulse call from another thread. Recursive.
    void lock();
    void unlock();
    /// With the lock held, never on the loop's thread: waits until `signal()`.
    void wait();
    /// Wakes every thread in `wait()`.
    void signal();
    bool inLoopThread() const;

    /// How long the loop rests after a wake-up before it waits for the next one; 0 (the start)
    /// wakes it as soon as anything arrives.
    void setRest(double seconds);
    /// While at least one caller stays prompt (a playback stream, which the server asks for
    /// sound in time), the loop does not rest.
    void stayPrompt();
    void mayRest();

private:
    static int poll(struct pollfd* fds, unsigned long count, int timeout, void* self);
    int pollFor(struct pollfd* fds, unsigned long count, int timeout);
    /// Ends a rest under way: another thread wants the loop.
    void interruptRest();
    void run();

    std::string threadName_;
    pa_mainloop* mainloop_ = nullptr;
    std::recursive_mutex mutex_;
    std::condition_variable_any signalled_;
    std::thread thread_;
    std::atomic<std::thread::id> loopThread_{};
    int restFd_ = -1;  // an eventfd that ends a rest
    std::atomic<long> restMicroseconds_ = 0;
    std::atomic<bool> resting_ = false;
    std::atomic<bool> wanted_ = false;  // a thread asked for the loop since its last wait
    std::atomic<int> waiters_ = 0;      // threads in `wait()`
    std::atomic<int> prompt_ = 0;       // callers that keep the loop prompt
    // The loop's thread only.
    std::chrono::steady_clock::time_point lastWake_{};
};

}  // namespace kavrel
