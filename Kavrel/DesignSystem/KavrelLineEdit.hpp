#pragma once

#include <QLineEdit>

namespace kavrel {

/// A line edit with no frame or background of its own, set in `bodyStrong` and `textPrimary`,
/// recoloured when the appearance changes. The field styles build on it.
///
/// A text too long for the field shows its start whenever it is not being typed in: when it is
/// set from outside and when the field loses the focus (Return that ends an entry takes it away).
class KavrelLineEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit KavrelLineEdit(QWidget* parent = nullptr);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void applyColours();

    bool typing_ = false;  // a change now comes from the keyboard, not from the program
};

}  // namespace kavrel
