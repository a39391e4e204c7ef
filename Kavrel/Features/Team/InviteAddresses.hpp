#pragma once

#include <string>
#include <vector>

namespace kavrel {

/// `addresses` with every repeat of an earlier address left out (letter case ignored), in
/// their order; the first spelling is the one kept.
std::vector<std::string> withoutRepeatedAddresses(const std::vector<std::string>& addresses);

}  // namespace kavrel
