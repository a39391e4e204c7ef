#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kavrel {

/// One line of the processing screen, in the order the processing sequence shows them.
enum class ProcessingLine { secured = 0, searching = 1, preparingList = 2, ready = 3 };

inline constexpr std::array<ProcessingLine, 4> allProcessingLines{
    ProcessingLine::secured, ProcessingLine::searching, ProcessingLine::preparingList, ProcessingLine::ready};

/// The placeholder shown while speaker names are still being looked up.
inline constexpr std::string_view speakerSkeletonLine = "We kijken of we alvast namen herkennen...";

constexpr int rawValue(ProcessingLine line) { return static_cast<int>(line); }
/// Nothing for any value outside 0 to 3.
std::optional<ProcessingLine> processingLineFromRawValue(int rawValue);

std::string_view text(ProcessingLine line);
/// Only the last line carries the accent dot.
bool showsAccentDot(ProcessingLine line);

}  // namespace kavrel
