#pragma once

#include "KavrelCore/Contacts/UserContact.hpp"
#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Recording/FinalizeRecipient.hpp"

#include <expected>
#include <vector>

namespace kavrel {

/// The user's saved contacts, suggested in share review. Calls block; make them from a worker
/// thread.
class ContactService {
public:
    virtual ~ContactService() = default;
    virtual std::expected<std::vector<UserContact>, APIError> listContacts() = 0;
    /// Notes that these recipients received a report. Never fails.
    virtual void recordUse(const std::vector<FinalizeRecipient>& recipients) = 0;
};

}  // namespace kavrel
