#pragma once

#include "KavrelCore/Auth/AuthFailure.hpp"

#include <QWidget>

#include <memory>
#include <optional>

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelTextField;
class OnboardingFrame;
class PasswordField;
class WeakReceiver;

/// Creating an account with name, e-mail address and password: first a notice about private
/// addresses, then the form in two steps (name and address; the address again and the password
/// twice). A new account either signs in at once or waits for its confirmation mail.
class EmailSignupView final : public QWidget {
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
    void showNotice(bool notice);
    void setStep(int step);
    void rebuild();
    void refreshButton();
    void advance();
    void submit();
    void finished(std::optional<QString> error, std::optional<QString> info);

    AppModel& model_;
    std::unique_ptr<WeakReceiver> receiver_;
    QWidget* page_ = nullptr;
    KavrelButton* mainButton_ = nullptr;
    bool showNotice_ = true;
    int step_ = 1;
    bool busy_ = false;
    QString name_, email_, emailConfirm_, password_, passwordConfirm_;
    std::optional<QString> errorText_;
    std::optional<QString> infoText_;
};

}  // namespace kavrel
