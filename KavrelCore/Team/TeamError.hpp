#pragma once

#include <string>
#include <string_view>

namespace kavrel {

/// The failure of a team operation. `text` carries the address (`alreadyMember`,
/// `alreadyInvited`) or the message for the user (`backend`); it is empty for the other cases.
struct TeamError {
    enum class Code { alreadyMember, alreadyInvited, backend, notAuthorized, alreadyInOrganization, network };

    Code code = Code::network;
    std::string text;

    static TeamError alreadyMember(std::string email) { return {Code::alreadyMember, std::move(email)}; }
    static TeamError alreadyInvited(std::string email) { return {Code::alreadyInvited, std::move(email)}; }
    static TeamError backend(std::string message) { return {Code::backend, std::move(message)}; }
    static TeamError notAuthorized() { return {Code::notAuthorized, {}}; }
    static TeamError alreadyInOrganization() { return {Code::alreadyInOrganization, {}}; }
    static TeamError network() { return {Code::network, {}}; }

    bool operator==(const TeamError&) const = default;
};

/// "backend(Vul een groepsnaam in.)": for logs and test output.
std::string describe(const TeamError& error);

}  // namespace kavrel
