#pragma once

#include "KavrelCore/Team/OrgRole.hpp"
#include "KavrelCore/Team/TeamMember.hpp"

#include <QString>

namespace kavrel {

/// The member's full name when set, else the address.
QString memberDisplayName(const TeamMember& member);
/// The first user-perceived character of `name` in upper case; empty for an empty name.
QString memberInitial(const QString& name);
/// "Owner", "Admin", "Member", "Reader".
QString roleTitle(OrgRole role);

}  // namespace kavrel
