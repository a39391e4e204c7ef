/*
 * Writes and reads Exec values of desktop entries, keeping their two layers of escaping apart.
 * Writing quotes an argument first and then escapes the result for the file; reading goes the
 * other way and undoes the file's escapes before it splits and unquotes. The functions share no
 * changing state, and an Exec line that cannot be read gives nothing at all rather than a partial
 * list.
 */
#include "Kavrel/Native/DesktopEntryExec.hpp"

namespace kavrel {

std::string desktopExecArgument(const std::string& argument) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string percentSafe;
    for (const char c : argument) {
        percentSafe += c;
        if (c == '%') percentSafe += '%';  // field codes are expanded before quotes are read
    }
    // An empty argument still gets its quotes, or it would vanish between the blanks. A % alone
    // needs none: 50%off becomes 50%%off.
    if (!argument.empty() && argument.find_first_of(reserved) == std::string::npos) return percentSafe;
    std::string quoted = "\"";
    for (const char c : percentSafe) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string desktopExecProgram(const std::string& program) {
    std::string value;
    // Both layers add backslashes: /opt/a$b is quoted as "/opt/a\$b" and stands in the file as
    // "/opt/a\\$b".
    for (const char c : desktopExecArgument(program)) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    return value;
}

std::string desktopEntryString(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept, which also keeps the
        // `++i` below inside the text.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': text += ' '; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case '\\': text += '\\'; break;
        default: text += '\\'; text += value[i]; break;
        }
    }
    return text;
}

std::optional<std::vector<DesktopExecArgument>> desktopExecArguments(std::string_view value) {
    // The file's string escapes first.
    const std::string line = desktopEntryString(value);
    // Then the arguments, each quoted whole or up to the next blank.
    constexpr std::string_view blanks = " \t";
    std::vector<DesktopExecArgument> arguments;
    std::size_t at = line.find_first_not_of(blanks);
    while (at != std::string::npos) {
        std::string raw;
        bool quoted = false;
        if (line[at] == '"') {
            quoted = true;
            bool closed = false;
            for (++at; at < line.size(); ++at) {
                const char c = line[at];
                if (c == '"') {
                    closed = true;
                    ++at;
                    break;
                }
                // Inside quotes a backslash escapes only these four characters; before any other
                // it is plain text and stays.
                if (c == '\\' && at + 1 < line.size() && std::string_view("\"`$\\").find(line[at + 1]) != std::string_view::npos) {
                    raw += line[++at];
                    continue;
                }
                raw += c;
            }
            // Text right after the closing quote is no separate argument.
            if (!closed || (at < line.size() && blanks.find(line[at]) == std::string_view::npos)) return std::nullopt;
        } else {
            // Without a further blank the search gives npos, the largest value, so `min` cuts the
            // last argument at the end of the line.
            const std::size_t end = std::min(line.find_first_of(blanks, at), line.size());
            raw = line.substr(at, end - at);
            if (raw.find('"') != std::string::npos) return std::nullopt;
            at = end;
        }
        // A literal % is written %%; a lone field code is the desktop's to expand.
        DesktopExecArgument argument;
        // Quoted "%u" is therefore plain text, and %% is a literal percent sign, not a code.
        argument.fieldCode = !quoted && raw.size() == 2 && raw[0] == '%' && raw[1] != '%';
        for (std::size_t i = 0; i < raw.size(); ++i) {
            argument.text += raw[i];
            // Skips the second of a pair, so 100%% reads as 100% and %%%% as %%.
            if (raw[i] == '%' && i + 1 < raw.size() && raw[i + 1] == '%') ++i;
        }
        arguments.push_back(std::move(argument));
        at = at < line.size() ? line.find_first_not_of(blanks, at) : std::string::npos;
    }
    // Later arguments may be empty, but the first is the program and has to have a name.
    if (arguments.empty() || arguments.front().text.empty()) return std::nullopt;
    return arguments;
}

std::optional<std::string> desktopExecProgramOf(std::string_view value) {
    auto arguments = desktopExecArguments(value);
    if (!arguments) return std::nullopt;
    // `front` always exists here: a returned list has at least one argument.
    return std::move(arguments->front().text);
}

}  // namespace kavrel
