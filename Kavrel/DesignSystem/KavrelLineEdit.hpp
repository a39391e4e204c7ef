#pragma once

#include <QLineEdit>

namespace kavrel {

/// A line edit with no frame or background of its own, set in `bodyStrong` and `textPrimary`,
/// recoloured when the appearance changes. The field styles build on it.
class KavrelLineEdit final : public QLineEdit {
public:
    explicit KavrelLineEdit(QWidget* parent = nullptr);

private:
    void applyColours();
};

}  // namespace kavrel
