#pragma once

#include "KavrelCore/Recording/FinalizeRecipient.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// The share review as one plain value without a lock (the coordinator keeps the current copy
/// under its own): the host's address, the confirmed recipients, the typed text and the report
/// options. Addresses are kept trimmed and lower-cased; the host is never a recipient and no
/// address is listed twice. Refused edits leave the value unchanged.
struct ShareComposer {
    struct Recipient {
        std::string email;  ///< trimmed, lower-cased
        std::optional<std::string> name;

        bool operator==(const Recipient&) const = default;
    };

    /// What committing the typed text did.
    struct PendingInputResult {
        enum class Kind { committed, invalid, empty };

        Kind kind = Kind::empty;
        int added = 0;  ///< only for committed

        static PendingInputResult committed(int added) { return {Kind::committed, added}; }
        static PendingInputResult invalid() { return {Kind::invalid, 0}; }
        static PendingInputResult empty() { return {Kind::empty, 0}; }

        bool operator==(const PendingInputResult&) const = default;
    };

    std::string hostEmail;
    std::vector<Recipient> recipients;
    std::string pendingInput;
    bool includeTranscription = true;
    bool attachmentWord = false;
    std::string meetingName;

    ShareComposer() = default;
    /// The host address is trimmed and lower-cased.
    explicit ShareComposer(std::string_view hostEmail);

    /// Adds one valid, new address; false when refused.
    bool addRecipient(std::string_view email, std::optional<std::string> name = std::nullopt);
    void removeRecipient(std::ptrdiff_t index);

    /// The words of the typed text, split at ",", ";", space, line feed and tab.
    std::vector<std::string> pendingTokens() const;
    /// The new, valid addresses among them, trimmed and lower-cased, each once.
    std::vector<std::string> pendingValidEmails() const;
    /// Whether some typed word is not a valid address.
    bool pendingHasInvalidToken() const;
    /// Turns the typed text into recipients when every word is a valid address.
    PendingInputResult commitPendingInputForSend();

    /// Recipients besides the host, typed new addresses included.
    int externalCount() const;
    /// The text of the send button.
    std::string ctaLabel() const;
    /// The recipients for the finalise call; typed text that was not committed is left out.
    std::vector<FinalizeRecipient> recipientsPayload() const;

    bool operator==(const ShareComposer&) const = default;

private:
    bool isKnown(std::string_view normalizedEmail) const;
};

}  // namespace kavrel
