#include "Platform/Audio/PriorityInheritingMutex.hpp"

#include <cstdlib>

namespace kavrel {

PriorityInheritingMutex::PriorityInheritingMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Where the system cannot lend priorities, it is a plain mutex.
    const bool inherits = pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
                          pthread_mutex_init(&mutex_, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    if (!inherits) {
        pthread_mutex_init(&mutex_, nullptr);
    }
}

PriorityInheritingMutex::~PriorityInheritingMutex() { pthread_mutex_destroy(&mutex_); }

void PriorityInheritingMutex::lock() {
    if (pthread_mutex_lock(&mutex_) != 0) {
        std::abort();  // a lock that cannot be taken: the state it guards cannot be trusted
    }
}

bool PriorityInheritingMutex::try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

void PriorityInheritingMutex::unlock() { pthread_mutex_unlock(&mutex_); }

}  // namespace kavrel
