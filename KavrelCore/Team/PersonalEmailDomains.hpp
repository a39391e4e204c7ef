#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kavrel::PersonalEmailDomains {

/// The mail domains of consumer providers, lower case.
const std::set<std::string, std::less<>>& domains();

/// The part after the last "@", trimmed of blanks and tabs and lower-cased; empty for none or
/// a text without "@".
std::string emailDomain(const std::optional<std::string>& address);

/// True when the address has no usable domain or its domain is exactly a listed one.
bool isPersonalEmail(const std::optional<std::string>& address);

/// "acme-data_labs.nl" gives "Acme Data Labs": the first label, split at "-" and "_", each
/// piece with a capital first letter, joined by blanks. Empty for an empty domain.
std::string guessOrgName(std::string_view domain);

}  // namespace kavrel::PersonalEmailDomains
