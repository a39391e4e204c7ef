/*
 * Builds the Dutch recipient line: 0 external recipients give "alleen jij", 2 give "jij + 2".
 */
#include "KavrelCore/Recording/SuccessSummary.hpp"

#include <fmt/format.h>

namespace kavrel {

std::string SuccessSummary::recipientLabel() const {
    if (externalRecipientCount == 0) return "alleen jij";
    return fmt::format("jij + {}", externalRecipientCount);
}

}  // namespace kavrel
