#pragma once

#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Templates/TemplateSaveError.hpp"

#include <string>
#include <variant>

namespace kavrel {

/// What a template operation fails with: its own `TemplateSaveError`, or the backend client's
/// `APIError` passed on unchanged (no network, time-out, nobody signed in, cancelled).
using TemplateFailure = std::variant<TemplateSaveError, APIError>;

/// For logs and test output.
std::string describe(const TemplateFailure& failure);

}  // namespace kavrel
