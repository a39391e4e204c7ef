#pragma once

#include "KavrelCore/Account/UserProfile.hpp"

#include <QString>
#include <optional>

namespace kavrel {

/// Who the sidebar's footer names. A profile without a name, or with a blank one, falls back to
/// its e-mail address, so the footer never shows an empty label or badge.
namespace WorkspaceIdentity {

/// The name to show: the full name, else the e-mail address, else `fallback` (no profile yet).
QString displayName(const std::optional<UserProfile>& profile, const QString& fallback);
/// What the initials badge is given: the first characters of the first two words of the name
/// (or the address), else the name or address whole, of which the badge shows the first two
/// characters in upper case; "K" without a profile.
QString initials(const std::optional<UserProfile>& profile);

}  // namespace WorkspaceIdentity

}  // namespace kavrel
