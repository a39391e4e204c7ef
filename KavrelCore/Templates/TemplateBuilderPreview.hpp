#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

struct TemplateBuilderConfig;

/// The demo report e-mail that a builder configuration would produce, made on the device
/// (`TemplateBuilderConfig::Preview`). The builder sheet builds it afresh each time it draws.
struct TemplateBuilderPreview {
    /// One demo action item.
    struct Action {
        std::string tekst;
        std::string wie;
        std::string deadline;

        bool operator==(const Action&) const = default;
    };

    /// One block of the demo report, identified by `id`.
    struct Section {
        std::string id;
        std::string title;
        std::string body;
        /// The body split into bullet items, or the whole body as one line.
        std::vector<std::string> lines;
        /// Present only for the section "actiepunten".
        std::optional<std::vector<Action>> actions;
        bool showQuote = false;

        bool operator==(const Section&) const = default;
    };

    /// One glossary line, identified by `id`.
    struct Term {
        std::string id;
        std::string afk;
        std::string betekenis;

        bool operator==(const Term&) const = default;
    };

    std::string title;
    std::string typeLabel;
    std::vector<Section> sections;
    std::vector<Term> terms;

    bool operator==(const TemplateBuilderPreview&) const = default;

    static TemplateBuilderPreview build(const TemplateBuilderConfig& config);
    /// Three demo action items in the tone (normalised here), two for the length "beknopt".
    static std::vector<Action> actiepunten(std::string_view tone, std::string_view length);
};

}  // namespace kavrel
