#pragma once

#include <string_view>

namespace kavrel::EnterpriseContact {

/// Where enterprise enquiries go; the team screens open it as a mail link.
inline constexpr std::string_view email = "enterprise@kavrey.com";

}  // namespace kavrel::EnterpriseContact
