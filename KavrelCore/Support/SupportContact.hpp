#pragma once

#include <string_view>

namespace kavrel::SupportContact {

/// Where users get help: the error screens name it, the settings mail it.
inline constexpr std::string_view email = "support@kavrey.com";

}  // namespace kavrel::SupportContact
