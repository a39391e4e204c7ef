#pragma once

#include <string>
#include <vector>

namespace kavrel {

/// The group access a saved template should have: what a retry of a failed access step writes.
struct TemplateAccessChange {
    std::string templateId;
    std::string organizationId;
    /// The groups that may use the template; empty removes every group's access row.
    std::vector<std::string> teamIds;

    bool operator==(const TemplateAccessChange&) const = default;
};

}  // namespace kavrel
