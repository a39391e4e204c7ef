#pragma once

#include <pthread.h>

namespace kavrel {

/// A mutex whose holder runs at the priority of the most urgent thread waiting for it. A sound
/// server's real-time thread that shares a lock with an ordinary thread then waits only as long
/// as the lock is held, never for that thread to get the processor back on a loaded machine.
/// Usable with `std::lock_guard` and `std::unique_lock`.
class PriorityInheritingMutex {
public:
    PriorityInheritingMutex();
    ~PriorityInheritingMutex();
    PriorityInheritingMutex(const PriorityInheritingMutex&) = delete;
    PriorityInheritingMutex& operator=(const PriorityInheritingMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    pthread_mutex_t mutex_{};
};

}  // namespace kavrel
