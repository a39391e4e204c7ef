#include "Kavrel/Features/Team/InviteAddresses.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"

#include <unordered_set>

namespace kavrel {

std::vector<std::string> withoutRepeatedAddresses(const std::vector<std::string>& addresses) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> seen;
    for (const auto& address : addresses)
        if (seen.insert(UnicodeText::lowercased(address)).second) kept.push_back(address);
    return kept;
}

}  // namespace kavrel
