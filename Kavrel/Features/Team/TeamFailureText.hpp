#pragma once

#include "KavrelCore/Team/TeamFailure.hpp"

#include <QString>
#include <string_view>

namespace kavrel {

/// The team sheets' one way of turning a failure into text: a backend message as it stands,
/// missing rights as `notAuthorizedKey`, anything else as `otherKey` (keys of the catalogue).
QString teamFailureText(const TeamFailure& failure, std::string_view notAuthorizedKey, std::string_view otherKey);

}  // namespace kavrel
