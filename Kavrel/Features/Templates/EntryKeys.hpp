#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

/// Keys for the rows and chips of a builder list whose entries may repeat an id (stored settings
/// can hold two sections with one id). A key names the entry's id, what its widget shows from
/// the moment it is made, and which of the entries alike it is: every widget then shows its own
/// entry, and an action of a widget finds its own entry again, even among equal ids.
namespace EntryKeys {

/// One key per entry, in order; `entries` holds, per entry, its id followed by what its widget
/// shows unchanged from when it is made (a label, whether it has a remove button).
std::vector<std::string> of(const std::vector<std::vector<std::string>>& entries);

/// The position of `key` among `keys`; none when its entry has gone.
std::optional<std::size_t> find(const std::vector<std::string>& keys, const std::string& key);

}  // namespace EntryKeys

}  // namespace kavrel
