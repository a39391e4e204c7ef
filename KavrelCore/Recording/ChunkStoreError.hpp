#pragma once

#include <string>

namespace kavrel {

/// Why the chunk store could not prepare a folder or write a chunk.
struct ChunkStoreError {
    enum class Code {
        invalidRecordingId,  ///< the id fails `RecordingIdCheck`; nothing was touched
        fileSystem,          ///< the file system refused; `message` says why
    };

    Code code = Code::fileSystem;
    std::string message;

    bool operator==(const ChunkStoreError&) const = default;
};

}  // namespace kavrel
