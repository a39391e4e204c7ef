#pragma once

#include "KavrelCore/Support/KeyValueStore.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// The speaker names and recipient addresses used recently on this computer, newest first, at
/// most 20 of each, kept as JSON lists of text in the key-value store (app-wide keys).
///
/// Each save is one read, merge and write; it takes no lock, so two saves of one list at the
/// same moment may lose each other's entries (the app saves once per finished recording).
class RecentsStore {
public:
    static constexpr std::string_view speakersKey = "kavrel_recent_speakers";
    static constexpr std::string_view recipientsKey = "kavrel_recent_recipients";
    static constexpr std::size_t maxEntries = 20;

    explicit RecentsStore(std::shared_ptr<KeyValueStore> store);

    std::vector<std::string> recentSpeakers() const;
    std::vector<std::string> recentRecipients() const;

    /// Names are trimmed of blanks (not of line breaks) and keep their case.
    void saveSpeakers(const std::vector<std::string>& names);
    /// Addresses are trimmed of blanks and line breaks and lower-cased.
    void saveRecipients(const std::vector<std::string>& emails);

    void clear();

private:
    enum class Kind { speakers, recipients };

    std::vector<std::string> read(std::string_view key) const;
    void merge(std::string_view key, const std::vector<std::string>& values, Kind kind);

    std::shared_ptr<KeyValueStore> store_;
};

}  // namespace kavrel
