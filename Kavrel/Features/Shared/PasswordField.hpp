#pragma once

#include <QWidget>

namespace kavrel {

class KavrelIconButton;
class KavrelLineEdit;
class KavrelTextField;

/// A password field with an eye button over its trailing edge that shows or hides what is
/// typed. Nothing is predicted or remembered, and the text is wiped when the field goes.
class PasswordField final : public QWidget {
    Q_OBJECT
public:
    /// `revealable`: with the eye button.
    PasswordField(const QString& placeholder, bool revealable, QWidget* parent = nullptr);
    ~PasswordField() override;

    KavrelLineEdit* lineEdit() const;
    QString text() const;
    bool isRevealed() const { return revealed_; }
    void setRevealed(bool revealed);
    QWidget* revealButton() const { return reveal_; }

private:
    KavrelTextField* field_;
    QWidget* reveal_ = nullptr;
    bool revealed_ = false;
};

}  // namespace kavrel
