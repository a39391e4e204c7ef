#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// The value of an Exec key of a desktop entry that runs `program` (with no arguments of its
/// own): the program's path quoted by the Desktop Entry rules where it needs it (inside double
/// quotes ", `, $ and \ are escaped; a literal % is written %%), then escaped once more as the
/// file's string values are (backslashes and control characters).
std::string desktopExecProgram(const std::string& program);

/// The quoting of one argument of an Exec line, before the string escaping of the file.
std::string desktopExecArgument(const std::string& argument);

/// A string value of a desktop entry with the file's escapes (\s, \n, \t, \r, \\) undone; any
/// other backslash stays as it is.
std::string desktopEntryString(std::string_view value);

/// One argument of an Exec line as the desktop reads it.
struct DesktopExecArgument {
    std::string text;         ///< with the quoting and the doubled % undone
    bool fieldCode = false;   ///< a field code standing alone ("%u"), which the desktop expands

    bool operator==(const DesktopExecArgument&) const = default;
};

/// The arguments of an Exec value (as it stands in the file), after the file's string escapes:
/// separated by blanks, each either quoted whole or free of quotes. None for an empty value, an
/// unfinished quote or a quote that opens or closes inside an argument (`"/bin/a"b`), which
/// desktops read in different ways.
std::optional<std::vector<DesktopExecArgument>> desktopExecArguments(std::string_view value);

/// The program an Exec value runs: its first argument. None when `desktopExecArguments` is none.
std::optional<std::string> desktopExecProgramOf(std::string_view value);

}  // namespace kavrel
