/*
 * Reduces a member, a name or a role to short display text; the initial comes from whatever name
 * it is given, so an address yields one too when no full name is set.
 */
#include "Kavrel/Features/Team/MemberDisplay.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"

namespace kavrel {

QString memberDisplayName(const TeamMember& member) {
    return QString::fromStdString(member.fullName ? *member.fullName : member.email);
}

QString memberInitial(const QString& name) {
    const std::string first = UnicodeText::prefix(name.toStdString(), 1);
    return QString::fromStdString(first).toUpper();
}

QString roleTitle(OrgRole role) {
    return QString::fromStdString(UnicodeText::capitalizedFirst(toString(role)));
}

}  // namespace kavrel
