#pragma once

#include <QString>

#include <string_view>

namespace kavrel {

/// Texts from the backend (tips, release notes) come with no length limit of their own: only
/// the answer's size bounds them. What a screen shows of one is cut to a length that fits it,
/// at a word where one is near, and ends in "…" when anything was left out. Only the part that
/// can be shown is ever decoded, so the cost follows the limit, not the text. Controls that set
/// the writing direction (U+202A–U+202E, U+2066–U+2069, U+200E, U+200F, U+061C) are left out:
/// text from outside never turns the sentence it stands in around.
namespace TextCut {

struct Limits {
    /// At most this many UTF-16 code units, the "…" not counted.
    qsizetype characters;
    /// At most this many lines (separated by line feeds).
    int lines;
};

/// A dashboard tip: a few sentences.
inline constexpr Limits tip{480, 6};
/// The body of a release note: a short list.
inline constexpr Limits releaseNote{3000, 40};
/// A release note's title.
inline constexpr Limits releaseNoteTitle{160, 2};
/// A version number.
inline constexpr Limits version{24, 1};
/// An address shown to be copied (the copy takes it whole).
inline constexpr Limits address{400, 1};
/// A meeting's name within a sentence.
inline constexpr Limits meetingName{80, 1};

/// What is shown of the UTF-8 `text`.
QString shown(std::string_view text, Limits limits);
/// What is shown of `text`.
QString shown(const QString& text, Limits limits);

}  // namespace TextCut

}  // namespace kavrel
