#pragma once

#include "KavrelCore/Updates/ReleaseNote.hpp"

#include <QWidget>

namespace kavrel {

/// A release note's title with a tag of its version ("v1.4.2").
class ReleaseNoteHeader final : public QWidget {
    Q_OBJECT
public:
    explicit ReleaseNoteHeader(const ReleaseNote& note, QWidget* parent = nullptr);
};

}  // namespace kavrel
