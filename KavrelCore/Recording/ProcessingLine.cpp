/*
 * Turns a raw number back into a processing line and gives each line its Dutch text.
 */
#include "KavrelCore/Recording/ProcessingLine.hpp"

namespace kavrel {

std::optional<ProcessingLine> processingLineFromRawValue(int rawValue) {
    // The check comes before the cast: 4 would otherwise become a line without an enumerator, for
    // which text returns an empty view.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<ProcessingLine>(rawValue);
}

std::string_view text(ProcessingLine line) {
    switch (line) {
        case ProcessingLine::secured: return "Opname veiliggesteld.";
        case ProcessingLine::searching: return "Alvast namen zoeken...";
        case ProcessingLine::preparingList: return "Lijst klaarzetten...";
        case ProcessingLine::ready: return "Lijst klaarzetten.";
    }
    return {};
}

bool showsAccentDot(ProcessingLine line) { return line == ProcessingLine::ready; }

}  // namespace kavrel
