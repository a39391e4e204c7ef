/*
 * Fills a public policy and a list of notes once, in the constructor, and hands out copies of them
 * on each fetch. There is no lock around either.
 */
#include "KavrelCore/Mocks/MockUpdateBackend.hpp"

namespace kavrel {

// `currentVersion` goes into the policy unchanged; the notes have fixed versions that do not
// follow it.
MockUpdateBackend::MockUpdateBackend(const std::string& currentVersion)
    : policy{"1.0.0", currentVersion, "https://kavrey.example/download/mac", std::nullopt},
      notes{
          {"1.0.1", std::nullopt, "Kleine verbeteringen",
           "- Na een update toont de melding 'Wat is er nieuw' alleen de nieuwste versie\n"
           "- Release notes met echte opsommingen\n"
           "- Een stabielere opname-indicator"},
          {"1.0.0", std::nullopt, "Kavrey voor Linux",
           "- De eerste versie voor Linux\n"
           "- Opname van microfoon en systeemgeluid\n"
           "- Automatische verslagen per e-mail\n"
           "- Teams en templates"},
      } {}

// A copy, so a later change to `policy` does not reach answers already given.
std::expected<UpdatePolicy, APIError> MockUpdateBackend::fetchPolicy() {
    return policy;
}

std::expected<std::vector<ReleaseNote>, APIError> MockUpdateBackend::fetchReleaseNotes() {
    return notes;
}

}  // namespace kavrel
