#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// The speaker review's list of names and speaker count, as one plain value without a lock
/// (the coordinator keeps the current copy under its own). Lengths count user-perceived
/// characters; names compare without regard to case. Refused edits leave the value unchanged.
struct SpeakerListModel {
    struct Speaker {
        enum class Source { host, mapping, manual, recent };

        std::string name;
        bool isHost = false;
        Source source = Source::manual;

        bool operator==(const Speaker&) const = default;
    };

    /// What the finalise call sends as the speaker count.
    struct SpeakerCount {
        int count = 0;
        std::string mode;  ///< "exact" or "hint"

        bool operator==(const SpeakerCount&) const = default;
    };

    static constexpr std::size_t maxNames = 50;
    static constexpr std::size_t maxNameLength = 100;
    static constexpr int maxSpeakerCount = 32;
    static constexpr int exactCountThreshold = 10;

    std::vector<Speaker> speakers;
    std::optional<int> manualSpeakerCount;

    int namedCount() const { return static_cast<int>(speakers.size()); }

    /// Adds a typed name (source `manual`); false when refused.
    bool addManual(std::string_view name);
    /// Splits at ",", ";" and line feeds and adds each new name; answers how many were added.
    int addFromPaste(std::string_view text);
    void rename(std::ptrdiff_t index, std::string_view name);
    void remove(std::ptrdiff_t index);
    /// Puts the signed-in user's name at the top as host.
    void prefillHost(const std::optional<std::string>& name);
    /// Appends the names the backend's speaker mapping found.
    void mergeMappingResults(const std::vector<std::string>& names);
    void setManualCount(std::optional<int> count);
    /// The screen's plus and minus buttons (+1 and -1).
    void bumpCount(int step);

    std::optional<int> effectiveSpeakerCount() const;
    std::optional<int> displaySpeakerCount() const;
    std::optional<SpeakerCount> speakerCountPayload() const;
    std::optional<std::vector<std::string>> participantsPayload() const;
    static std::string_view continueCTA() { return "Verder"; }

    bool operator==(const SpeakerListModel&) const = default;

private:
    bool add(std::string_view name, Speaker::Source source);
    bool isDuplicate(std::string_view cleanedName) const;
};

}  // namespace kavrel
