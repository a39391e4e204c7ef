#pragma once

#include <cstdint>
#include <vector>

namespace kavrel {

/// The server's view of one recording's chunks. `checked` is false when the answer could not
/// be had or read (both lists are then empty), so "nothing known" differs from "no chunk".
struct ChunkReconciliation {
    std::vector<std::int64_t> uploadedSequences;  ///< in the order of the answer
    std::vector<std::int64_t> missing;
    bool checked = false;
    /// Only when `checked` is false: the backend has no list function at all (404), so no later
    /// poll can answer either. Any other unchecked answer is a passing failure.
    bool listUnsupported = false;
    /// Only when `checked` is false: nothing was sent, as there is no token to send: the
    /// session is over (or signed out), and only a new sign-in can get the list.
    bool signInRequired = false;

    bool operator==(const ChunkReconciliation&) const = default;
};

}  // namespace kavrel
