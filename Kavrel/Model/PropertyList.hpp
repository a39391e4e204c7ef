#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

class QByteArray;

namespace kavrel {

/// The application's property list (Info.plist): the text values of its top-level dictionary.
/// Values of other types (numbers, booleans, arrays) are not kept, so they read as absent.
class PropertyList {
public:
    PropertyList() = default;
    explicit PropertyList(const std::map<std::string, std::string>& values) : values_(values.begin(), values.end()) {}

    /// Reads an XML property list; what cannot be read gives an empty list.
    static PropertyList parse(const QByteArray& xml);
    /// The list built into the application.
    static PropertyList bundled();

    /// The stored text as it stands (an empty text stays empty).
    std::optional<std::string> raw(std::string_view key) const;
    /// The value the application uses: absent when missing, empty or an unfilled "$(…)".
    std::optional<std::string> value(std::string_view key) const;

private:
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace kavrel
