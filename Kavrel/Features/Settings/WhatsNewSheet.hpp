#pragma once

#include "Kavrel/Features/Shared/ExternalLink.hpp"
#include "KavrelCore/Updates/ReleaseNote.hpp"

#include <QWidget>

#include <optional>
#include <vector>

namespace kavrel {

/// The body of the what's-new dialog: the newest of the notes, its header and its body.
class WhatsNewSheet final : public QWidget {
    Q_OBJECT
public:
    WhatsNewSheet(const std::vector<ReleaseNote>& notes, ExternalLinkOpener openLink, QWidget* parent = nullptr);

    /// The note with the highest version; among equal versions the first. None for no notes.
    static std::optional<ReleaseNote> latest(const std::vector<ReleaseNote>& notes);
};

}  // namespace kavrel
