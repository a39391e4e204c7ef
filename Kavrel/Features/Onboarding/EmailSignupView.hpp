#pragma once

#include "KavrelCore/Auth/AuthFailure.hpp"

#include <QWidget>

#include <optional>

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelLabel;
class KavrelLineEdit;
class OnboardingFrame;
class PasswordField;

/// Creating an account with name, e-mail address and password: first a notice about private
/// addresses, then the form in two steps (name and address; the address again and the password
/// twice). A new account either signs in at once or waits for its confirmation mail.
///
/// The notice and the form are built once; moving between them and between the steps only shows
/// and hides, so every field keeps what was typed for as long as the screen lives.
class EmailSignupView final : public QWidget {
    Q_OBJECT
public:
    explicit EmailSignupView(AppModel& model, QWidget* parent = nullptr);
    ~EmailSignupView() override;

    /// The address pattern of this screen (it allows a one-letter top-level domain).
    static bool emailIsValid(const QString& email);
    /// At least two characters as the user sees them, once spaces and tabs around are gone.
    static bool nameIsValid(const QString& name);
    /// The local check of step two, in order; the text key of the first that fails.
    static std::optional<const char*> localCheck(const QString& email, const QString& emailConfirm,
                                                 const QString& password, const QString& passwordConfirm);
    /// The text key that explains a failed sign-up.
    static const char* failureKey(const AuthFailure& failure);

    bool showsNotice() const { return showNotice_; }
    int step() const { return step_; }
    bool isBusy() const { return busy_; }

private:
    OnboardingFrame* buildNotice();
    OnboardingFrame* buildForm();
    void showNotice(bool notice);
    void setStep(int step);
    void setError(std::optional<QString> text);
    void setInfo(std::optional<QString> text);
    void refresh();
    bool stepOneValid() const;
    void advance();
    void submit();
    void finished(std::optional<QString> error, std::optional<QString> info);

    AppModel& model_;
    bool showNotice_ = true;
    int step_ = 1;
    bool busy_ = false;
    std::optional<QString> errorText_;
    std::optional<QString> infoText_;

    OnboardingFrame* notice_ = nullptr;
    OnboardingFrame* form_ = nullptr;
    QWidget* stepOneTitle_ = nullptr;
    QWidget* stepTwoTitle_ = nullptr;
    QWidget* stepOne_ = nullptr;
    QWidget* stepTwo_ = nullptr;
    KavrelLabel* summaryName_ = nullptr;
    KavrelLabel* summaryEmail_ = nullptr;
    KavrelLineEdit* name_ = nullptr;
    KavrelLineEdit* email_ = nullptr;
    KavrelLineEdit* emailConfirm_ = nullptr;
    PasswordField* password_ = nullptr;
    PasswordField* passwordConfirm_ = nullptr;
    QWidget* errorSlot_ = nullptr;
    QWidget* infoSlot_ = nullptr;
    KavrelButton* main_ = nullptr;
};

}  // namespace kavrel
