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
/// Up to two upper-case letters: the first letters of the first two words of the name (or the
/// address), else its first two characters; "K" without a profile.
QString initials(const std::optional<UserProfile>& profile);

}  // namespace WorkspaceIdentity

}  // namespace kavrel
