#pragma once

#include "KavrelCore/Contacts/ContactService.hpp"

#include <mutex>

namespace kavrel {

/// Three demonstration contacts in memory, whose use is counted. Every launch starts afresh.
class MockContactService final : public ContactService {
public:
    MockContactService();

    /// Every contact, most used first; equal counts keep their stored order.
    std::expected<std::vector<UserContact>, APIError> listContacts() override;
    /// Raises the count of the contact with the recipient's trimmed, lower-cased address, or
    /// adds one with a fresh id.
    void recordUse(const std::vector<FinalizeRecipient>& recipients) override;

private:
    std::mutex lock_;
    std::vector<UserContact> contacts_;
};

}  // namespace kavrel
