/*
 * Keeps the names of a recording's speakers and the speaker count derived from them. Typed, pasted
 * and mapped names enter through add, which cleans them and refuses empty, repeated or surplus
 * ones; prefillHost has its own path because the host goes to the front. A count set by hand
 * overrides the number of names but cannot push the effective count below it, up to the cap of 32.
 * The payload methods turn this state into what is sent.
 */
#include "KavrelCore/Recording/SpeakerListModel.hpp"

#include "KavrelCore/Support/UnicodeText.hpp"

#include <algorithm>

namespace kavrel {

namespace {

// Trimmed of white space and line breaks and cut to the longest allowed name; empty when refused.
std::string cleanName(std::string_view name) {
    return UnicodeText::prefix(UnicodeText::trimmed(name), SpeakerListModel::maxNameLength);
}

// A count of 10 is still "exact"; 11 becomes "hint".
std::string countMode(int count) { return count <= SpeakerListModel::exactCountThreshold ? "exact" : "hint"; }

}  // namespace

bool SpeakerListModel::isDuplicate(std::string_view cleanedName) const {
    const auto lower = UnicodeText::lowercased(cleanedName);
    return std::any_of(speakers.begin(), speakers.end(),
                       [&](const Speaker& speaker) { return UnicodeText::lowercased(speaker.name) == lower; });
}

bool SpeakerListModel::add(std::string_view name, Speaker::Source source) {
    auto cleaned = cleanName(name);
    if (cleaned.empty() || speakers.size() >= maxNames || isDuplicate(cleaned)) return false;
    speakers.push_back({std::move(cleaned), false, source});
    return true;
}

bool SpeakerListModel::addManual(std::string_view name) { return add(name, Speaker::Source::manual); }

// Refused pieces are skipped without stopping the rest: "Ana, ana; Bo" adds two names, since the
// second differs from the first only in case.
int SpeakerListModel::addFromPaste(std::string_view text) {
    int added = 0;
    const auto pieces = UnicodeText::split(text, [](std::string_view c) { return c == "," || c == ";" || c == "\n"; });
    for (const auto& piece : pieces) {
        if (add(piece, Speaker::Source::manual)) ++added;
    }
    return added;
}

void SpeakerListModel::rename(std::ptrdiff_t index, std::string_view name) {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(speakers.size())) return;
    auto cleaned = cleanName(name);
    if (cleaned.empty()) return;
    const auto lower = UnicodeText::lowercased(cleaned);
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(speakers.size()); ++i) {
        // The entry itself is left out of the comparison, so "ana" can be renamed to "Ana".
        if (i != index && UnicodeText::lowercased(speakers[static_cast<std::size_t>(i)].name) == lower) return;
    }
    auto& speaker = speakers[static_cast<std::size_t>(index)];
    speaker.name = std::move(cleaned);
    // The name is now the user's own text, whatever its source was; the isHost flag stays as it
    // is.
    speaker.source = Speaker::Source::manual;
}

void SpeakerListModel::remove(std::ptrdiff_t index) {
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(speakers.size())) return;
    speakers.erase(speakers.begin() + index);
}

void SpeakerListModel::prefillHost(const std::optional<std::string>& name) {
    if (!name) return;
    const auto trimmed = UnicodeText::trimmed(*name, UnicodeText::TrimSet::whitespace);
    if (trimmed.empty()) return;
    auto hostName = UnicodeText::prefix(trimmed, maxNameLength);
    const auto lower = UnicodeText::lowercased(hostName);
    const auto found = std::find_if(speakers.begin(), speakers.end(),
                                    [&](const Speaker& speaker) { return UnicodeText::lowercased(speaker.name) == lower; });
    if (found != speakers.end()) {
        found->isHost = true;
        // Moves the match to the front and shifts those before it by one, keeping their order: A,
        // B, C with C found becomes C, A, B. Its source is kept.
        std::rotate(speakers.begin(), found, found + 1);
        return;
    }
    if (speakers.size() < maxNames) {
        speakers.insert(speakers.begin(), Speaker{std::move(hostName), true, Speaker::Source::host});
    }
}

// Refusals are ignored, so merging the same names again adds nothing, and names already typed keep
// their source.
void SpeakerListModel::mergeMappingResults(const std::vector<std::string>& names) {
    for (const auto& name : names) add(name, Speaker::Source::mapping);
}

void SpeakerListModel::setManualCount(std::optional<int> count) {
    if (!count) {
        manualSpeakerCount.reset();
        return;
    }
    // The upper limit is applied last and wins. With three names a request for 1 becomes 3; with
    // fifty names the result is 32.
    manualSpeakerCount = std::min(std::max(*count, std::max(namedCount(), 1)), maxSpeakerCount);
}

void SpeakerListModel::bumpCount(int step) {
    const int n = namedCount();
    int start;
    if (manualSpeakerCount) {
        start = effectiveSpeakerCount().value_or(1);
    } else {
        // Start values without a manual count: no names start at 2, so plus gives 3 and minus
        // gives 1; one name starts at 1, so plus gives 2.
        start = n == 0 ? 2 : (n == 1 ? 1 : std::min(n, maxSpeakerCount));
    }
    const int result = std::min(std::max(start + step, std::max(n, 1)), maxSpeakerCount);
    // A step that changes nothing on screen must not turn the automatic count into a manual one.
    // With five names, minus is raised back to 5 and the count goes on following the list.
    if (displaySpeakerCount() == result) return;
    manualSpeakerCount = result;
}

std::optional<int> SpeakerListModel::effectiveSpeakerCount() const {
    const int n = namedCount();
    if (manualSpeakerCount) return std::max(std::min(std::max(n, *manualSpeakerCount), maxSpeakerCount), 1);
    // A single name says too little about how many people spoke, so no count is sent;
    // displaySpeakerCount still shows 1.
    if (n < 2) return std::nullopt;
    return std::min(n, maxSpeakerCount);
}

std::optional<int> SpeakerListModel::displaySpeakerCount() const {
    if (manualSpeakerCount) return effectiveSpeakerCount();
    const int n = namedCount();
    if (n == 0) return std::nullopt;
    if (n == 1) return 1;
    return std::min(n, maxSpeakerCount);
}

std::optional<SpeakerListModel::SpeakerCount> SpeakerListModel::speakerCountPayload() const {
    const auto count = effectiveSpeakerCount();
    if (!count) return std::nullopt;
    return SpeakerCount{*count, countMode(*count)};
}

std::optional<std::vector<std::string>> SpeakerListModel::participantsPayload() const {
    std::vector<std::string> names;
    for (const auto& speaker : speakers) {
        if (!speaker.name.empty()) names.push_back(speaker.name);
    }
    // An empty list is reported as nothing, so the caller can tell it from a list of names.
    if (names.empty()) return std::nullopt;
    return names;
}

}  // namespace kavrel
