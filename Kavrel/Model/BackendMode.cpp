/*
 * Converts BackendMode to and from text, using the same words both ways so a written mode reads
 * back unchanged.
 */
#include "Kavrel/Model/BackendMode.hpp"

namespace kavrel {

std::optional<BackendMode> backendModeFromRaw(std::string_view raw) {
    if (raw == "live") return BackendMode::live;
    if (raw == "mock") return BackendMode::mock;
    return std::nullopt;
}

std::string_view toString(BackendMode mode) {
    return mode == BackendMode::live ? "live" : "mock";
}

}  // namespace kavrel
