#include "Kavrel/Native/DesktopEntryExec.hpp"

namespace kavrel {

std::string desktopExecArgument(const std::string& argument) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string percentSafe;
    for (const char c : argument) {
        percentSafe += c;
        if (c == '%') percentSafe += '%';  // field codes are expanded before quotes are read
    }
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

std::optional<std::string> desktopExecProgramOf(std::string_view value) {
    // The file's string escapes first.
    std::string line;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            line += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': line += ' '; break;
        case 'n': line += '\n'; break;
        case 't': line += '\t'; break;
        case 'r': line += '\r'; break;
        case '\\': line += '\\'; break;
        default: line += '\\'; line += value[i]; break;
        }
    }
    // Then the first argument, quoted or up to the first blank.
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return std::nullopt;
    std::string program;
    if (line[at] == '"') {
        bool closed = false;
        for (++at; at < line.size(); ++at) {
            const char c = line[at];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\' && at + 1 < line.size() && std::string_view("\"`$\\").find(line[at + 1]) != std::string_view::npos) {
                program += line[++at];
                continue;
            }
            program += c;
        }
        if (!closed) return std::nullopt;
    } else {
        program = line.substr(at, line.find_first_of(" \t", at) - at);
    }
    // A literal % is written %%.
    std::string unescaped;
    for (std::size_t i = 0; i < program.size(); ++i) {
        unescaped += program[i];
        if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
    }
    if (unescaped.empty()) return std::nullopt;
    return unescaped;
}

}  // namespace kavrel
