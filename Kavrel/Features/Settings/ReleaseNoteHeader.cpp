/*
 * Lays out a release note's title and its version tag in one row, both cut to their own length
 * limits before they are shown. Everything is built once in the constructor, so another note needs
 * another header.
 */
#include "Kavrel/Features/Settings/ReleaseNoteHeader.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"

#include <QHBoxLayout>

namespace kavrel {

ReleaseNoteHeader::ReleaseNoteHeader(const ReleaseNote& note, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("releaseNoteHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title = new KavrelLabel(TextCut::shown(note.title, TextCut::releaseNoteTitle),
                                  KavrelTextFormat::of(KavrelTextStyle::body).withWeight(600), KavrelColor::textPrimary);
    title->setObjectName(QStringLiteral("releaseNoteTitle"));
    // Wrapping goes with the stretch of 1 below: the title takes the width the tag leaves and
    // grows downwards when it is long.
    title->setWrapping(true);
    row->addWidget(title, 1, Qt::AlignVCenter);
    auto* tag = new PillTag(QStringLiteral("v") + TextCut::shown(note.version, TextCut::version), KavrelColor::controlAccent, false);
    tag->setObjectName(QStringLiteral("releaseNoteVersion"));
    row->addWidget(tag, 0, Qt::AlignVCenter);
}

}  // namespace kavrel
