#pragma once

#include "Kavrel/Features/Dashboard/ExternalLink.hpp"

#include <QWidget>

#include <vector>

namespace kavrel {

class TipBodyLabel;

/// The body of a release note: one line per non-blank line of the text, a line that starts
/// with "- " as a bullet, each line's inline Markdown shown as escaped rich text (block markers
/// stay literal, images and unsafe links become plain text).
class ReleaseNoteBody final : public QWidget {
public:
    struct Line {
        bool bullet = false;
        /// The line's inline Markdown, without the bullet's "- ".
        QString markdown;
        bool operator==(const Line&) const = default;
    };

    ReleaseNoteBody(const QString& text, ExternalLinkOpener openLink, QWidget* parent = nullptr);

    /// The lines `text` shows.
    static std::vector<Line> lines(const QString& text);
    /// The labels of the lines, in order.
    const std::vector<TipBodyLabel*>& labels() const { return labels_; }

private:
    std::vector<TipBodyLabel*> labels_;
};

}  // namespace kavrel
