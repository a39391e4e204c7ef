#pragma once

#include <string>
#include <string_view>

namespace kavrel {

/// The form of a user id that may become part of a file name or a settings key: the id itself
/// when it is 1 to 64 letters, digits or hyphens, else the lower-case hex of its SHA-256.
std::string userIdStorageName(std::string_view userId);

}  // namespace kavrel
