#pragma once

#include "KavrelCore/Auth/AuthFailure.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelTextField;
class OAuthController;
class OnboardingFrame;
class PasswordField;

/// Sign-in with e-mail address and password, or a switch to a browser sign-in.
class EmailLoginView final : public QWidget {
    Q_OBJECT
public:
    EmailLoginView(AppModel& model, OAuthController* oauth, QWidget* parent = nullptr);
    ~EmailLoginView() override;

    /// The text key that explains a failed sign-in.
    static const char* failureKey(const AuthFailure& failure);

    bool isBusy() const { return busy_; }

private:
    bool formValid() const;
    void submit();
    void setBusy(bool busy);
    void setError(std::optional<QString> text);
    void refreshButton();

    AppModel& model_;
    OnboardingFrame* frame_;
    KavrelTextField* email_;
    PasswordField* password_;
    QWidget* errorSlot_;
    KavrelButton* submitButton_;
    bool busy_ = false;
};

}  // namespace kavrel
