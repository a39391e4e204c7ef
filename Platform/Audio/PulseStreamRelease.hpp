#pragma once

#include <pulse/stream.h>

namespace kavrel {

/// With the connection's lock held: lets go of a stream of ours and takes it off the server.
/// Its callbacks are cleared, so none follows. A stream the server has not answered yet cannot
/// be disconnected (libpulse refuses, sends nothing, and the server would keep it for as long as
/// the connection lasts): such a stream is kept until the answer comes, then disconnected when
/// it turned ready, or let go when it failed or the connection ended.
void releaseStream(pa_stream* stream);

}  // namespace kavrel
