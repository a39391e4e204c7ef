#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

/// The value of an Exec key of a desktop entry that runs `program` (with no arguments of its
/// own): the program's path quoted by the Desktop Entry rules where it needs it (inside double
/// quotes ", `, $ and \ are escaped; a literal % is written %%), then escaped once more as the
/// file's string values are (backslashes and control characters).
std::string desktopExecProgram(const std::string& program);

/// The quoting of one argument of an Exec line, before the string escaping of the file.
std::string desktopExecArgument(const std::string& argument);

/// The program an Exec value (as it stands in the file) runs: its first argument with the
/// string escapes, the quoting and the doubled % undone. None for an empty value or an
/// unfinished quote.
std::optional<std::string> desktopExecProgramOf(std::string_view value);

}  // namespace kavrel
