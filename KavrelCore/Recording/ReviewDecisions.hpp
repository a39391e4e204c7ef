#pragma once

#include "KavrelCore/Recording/ShareComposer.hpp"
#include "KavrelCore/Recording/SpeakerListModel.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// What the user decided on the reviews after the stop, kept with the recovery record so that
/// a relaunch asks none of it again: the confirmed speakers, and once the share review was
/// sent, its recipients and report options.
struct ReviewDecisions {
    /// The share review as sent. The host is not kept: it is the signed-in user's address.
    struct Share {
        std::vector<ShareComposer::Recipient> recipients;
        bool includeTranscription = true;
        bool attachmentWord = false;
        std::string meetingName;

        bool operator==(const Share&) const = default;
    };

    SpeakerListModel speakers;
    std::optional<Share> share;  ///< present once the share review was sent

    /// The confirmed `speakers`, and `share` when it was sent (its typed text is left out).
    static ReviewDecisions of(const SpeakerListModel& speakers, const ShareComposer* sent);
    /// The sent share as a composer for `hostEmail`; the rules of the composer apply again, so a
    /// recipient that is the host now is left out.
    ShareComposer shareFor(std::string_view hostEmail) const;

    bool operator==(const ReviewDecisions&) const = default;
};

void to_json(nlohmann::json& json, const ReviewDecisions& review);
/// Holds the values to the rules of the speaker list and the share composer: a name or an address
/// they would refuse, a second copy of one, too many names or more than one host throw, as does
/// a wrong type.
void from_json(const nlohmann::json& json, ReviewDecisions& review);

}  // namespace kavrel
