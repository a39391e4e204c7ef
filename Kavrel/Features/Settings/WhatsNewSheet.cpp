/*
 * Finds the release note with the highest version and stacks its header above its body; the static
 * lookup and the constructor share one search, so they agree on the note.
 */
#include "Kavrel/Features/Settings/WhatsNewSheet.hpp"

#include "Kavrel/Features/Settings/ReleaseNoteBody.hpp"
#include "Kavrel/Features/Settings/ReleaseNoteHeader.hpp"
#include "KavrelCore/Updates/SemVer.hpp"

#include <QVBoxLayout>

namespace kavrel {

namespace {

// The note itself, not a copy: a note can be as long as an answer may be.
const ReleaseNote* newestNote(const std::vector<ReleaseNote>& notes) {
    // `front()` on an empty vector is undefined, so null stands for no notes.
    if (notes.empty()) return nullptr;
    const ReleaseNote* newest = &notes.front();
    // Strictly lower only: for 1.2.0, 1.3.0, 1.3.0 the pick moves once, to the second entry.
    for (const auto& note : notes)
        if (SemVer::compare(newest->version, note.version) < 0) newest = &note;
    return newest;
}

}  // namespace

std::optional<ReleaseNote> WhatsNewSheet::latest(const std::vector<ReleaseNote>& notes) {
    // Copied out, so the result outlives `notes`.
    if (const ReleaseNote* note = newestNote(notes)) return *note;
    return std::nullopt;
}

WhatsNewSheet::WhatsNewSheet(const std::vector<ReleaseNote>& notes, ExternalLinkOpener openLink, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("whatsNewSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const ReleaseNote* note = newestNote(notes);
    // Without notes the sheet keeps its empty, margin-free layout.
    if (!note) return;
    column->addWidget(new ReleaseNoteHeader(*note));
    column->addWidget(new ReleaseNoteBody(note->body, std::move(openLink)));
}

}  // namespace kavrel
