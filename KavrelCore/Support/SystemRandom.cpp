/*
 * Loops over getrandom until the buffer is full, since one call may return fewer bytes than asked
 * or be interrupted by a signal.
 */
#include "KavrelCore/Support/SystemRandom.hpp"

#include <cerrno>
#include <sys/random.h>

namespace kavrel {

bool systemRandomBytes(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace kavrel
