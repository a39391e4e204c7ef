/*
 * Holds the recipients of one share and judges the text still being typed. Typed words pass the
 * same validity and isKnown checks as confirmed addresses, so the send button can count them
 * before they are committed. commitPendingInputForSend moves them into the recipients, and
 * recipientsPayload reads just those, so the commit has to come first.
 */
#include "KavrelCore/Recording/ShareComposer.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Support/EmailValidator.hpp"

#include <algorithm>

namespace kavrel {

ShareComposer::ShareComposer(std::string_view hostEmail) : hostEmail(EmailValidator::normalized(hostEmail)) {}

// The recipients are a public field, so their addresses are normalized again here instead of
// relying on addRecipient having done it.
bool ShareComposer::isKnown(std::string_view normalizedEmail) const {
    if (normalizedEmail == hostEmail) return true;
    return std::any_of(recipients.begin(), recipients.end(), [&](const Recipient& recipient) {
        return EmailValidator::normalized(recipient.email) == normalizedEmail;
    });
}

bool ShareComposer::addRecipient(std::string_view email, std::optional<std::string> name) {
    const auto trimmed = UnicodeText::trimmed(email);
    if (!EmailValidator::isValid(trimmed)) return false;
    auto normalized = EmailValidator::normalized(trimmed);
    if (isKnown(normalized)) return false;
    recipients.push_back({std::move(normalized), std::move(name)});
    return true;
}

void ShareComposer::removeRecipient(std::ptrdiff_t index) {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(recipients.size())) return;
    recipients.erase(recipients.begin() + index);
}

std::vector<std::string> ShareComposer::pendingTokens() const {
    return UnicodeText::split(pendingInput, [](std::string_view c) {
        return c == "," || c == ";" || c == " " || c == "\n" || c == "\t";
    });
}

std::vector<std::string> ShareComposer::pendingValidEmails() const {
    std::vector<std::string> kept;
    for (const auto& token : pendingTokens()) {
        if (!EmailValidator::isValid(token)) continue;
        auto normalized = EmailValidator::normalized(token);
        // isKnown covers the host and the confirmed recipients; the search in kept catches an
        // address typed twice in the same text.
        if (isKnown(normalized) || std::find(kept.begin(), kept.end(), normalized) != kept.end()) continue;
        kept.push_back(std::move(normalized));
    }
    return kept;
}

bool ShareComposer::pendingHasInvalidToken() const {
    const auto tokens = pendingTokens();
    return std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) { return !EmailValidator::isValid(token); });
}

// All or nothing: one invalid word leaves both the recipients and the text unchanged. Otherwise
// the text is cleared, even if nothing was new. Three valid words of which one is already listed
// give committed(2); if all are listed, the result is empty.
ShareComposer::PendingInputResult ShareComposer::commitPendingInputForSend() {
    if (pendingTokens().empty()) return PendingInputResult::empty();
    const auto emails = pendingValidEmails();
    if (pendingHasInvalidToken()) return PendingInputResult::invalid();
    int added = 0;
    for (const auto& email : emails) {
        if (addRecipient(email)) ++added;
    }
    pendingInput.clear();
    return added > 0 ? PendingInputResult::committed(added) : PendingInputResult::empty();
}

int ShareComposer::externalCount() const {
    return static_cast<int>(recipients.size() + pendingValidEmails().size());
}

std::string ShareComposer::ctaLabel() const {
    const int external = externalCount();
    if (external == 0) return "Verstuur alleen naar mij";
    // The added one is the host: two recipients and one new typed address make 3 external, so the
    // label says 4.
    return "Verstuur naar " + std::to_string(external + 1) + " personen";
}

std::vector<FinalizeRecipient> ShareComposer::recipientsPayload() const {
    std::vector<FinalizeRecipient> payload;
    payload.reserve(recipients.size());
    for (const auto& recipient : recipients) payload.push_back({recipient.email, recipient.name});
    return payload;
}

}  // namespace kavrel
