/*
 * Keeps an address book in memory that learns from use. recordUse() matches recipients by
 * normalized address and counts or adds them, and listContacts() turns those counts into an order.
 * Both take lock_ for their whole run, so a listing sees a batch of recipients entirely or not at
 * all.
 */
#include "KavrelCore/Mocks/MockContactService.hpp"

#include "KavrelCore/Support/EmailValidator.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

#include <fmt/format.h>

namespace kavrel {

namespace {

// A random (version 4) UUID in its upper-case text form, 36 characters with hyphens.
std::string freshUUID() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    // The top four bits become the version and, in byte 8, the top two bits become the variant:
    // 0xAB turns into 0x4B here, and 0xFF turns into 0xBF below.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += fmt::format("{:02X}", bytes[i]);
    }
    return text;
}

}  // namespace

MockContactService::MockContactService()
    : contacts_{
          {"c1", "sanne.jansen@voorbeeldbedrijf.example", "Sanne Jansen", 6},
          {"c2", "daan.bakker@voorbeeldbedrijf.example", "Daan Bakker", 3},
          {"c3", "info@klant.example", std::nullopt, 1},
      } {}

std::expected<std::vector<UserContact>, APIError> MockContactService::listContacts() {
    std::lock_guard guard(lock_);
    // Sorting a copy leaves contacts_ in insertion order, which is what breaks ties.
    auto sorted = contacts_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const UserContact& a, const UserContact& b) { return a.useCount > b.useCount; });
    return sorted;
}

void MockContactService::recordUse(const std::vector<FinalizeRecipient>& recipients) {
    std::lock_guard guard(lock_);
    for (const auto& recipient : recipients) {
        const auto key = EmailValidator::normalized(recipient.email);
        const auto it = std::find_if(contacts_.begin(), contacts_.end(),
                                     [&](const UserContact& contact) { return contact.email == key; });
        // A known contact keeps its stored name. An address listed twice counts twice: a new one
        // is added with 1, then raised to 2.
        if (it != contacts_.end()) {
            ++it->useCount;
        } else {
            contacts_.push_back(UserContact{freshUUID(), key, recipient.name, 1});
        }
    }
}

}  // namespace kavrel
