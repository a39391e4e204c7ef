#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"

class QVBoxLayout;

namespace kavrel {

/// A group of list rows on a `card` surface with a corner radius of 24 and a hairline border;
/// the rows stand directly under each other, without separators of the group's own.
class KavrelListGroup final : public KavrelSurface {
    Q_OBJECT
public:
    explicit KavrelListGroup(QWidget* parent = nullptr);

    void addRow(QWidget* row);

private:
    QVBoxLayout* layout_;
};

}  // namespace kavrel
