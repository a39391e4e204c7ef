#pragma once

#include <string_view>

namespace kavrel {

/// Whether a text from the backend may be opened in the user's browser: an absolute `https`
/// address, or plain `http` on a loopback host (the local test backend).
bool isOpenableWebAddress(std::string_view text);

}  // namespace kavrel
