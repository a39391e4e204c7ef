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

}  // namespace kavrel
