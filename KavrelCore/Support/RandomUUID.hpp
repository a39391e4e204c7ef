#pragma once

#include <string>

namespace kavrel {

/// A fresh random (version 4) UUID in its standard upper-case text form, 36 characters.
std::string randomUUID();

}  // namespace kavrel
