#pragma once

#include "KavrelCore/Auth/AccountLinkRequirement.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelLabel;
class OAuthController;
class PasswordField;

/// Shown when a browser sign-in found that its address already belongs to an account that
/// signs in another way: the user proves the existing account (its password, or a browser
/// sign-in at its provider) and the new way is linked to it, or gives up and returns to the
/// welcome screen.
class AccountLinkView final : public QWidget {
    Q_OBJECT
public:
    /// How the existing account signs in.
    enum class Existing { oauth, password, unsupported };
    static Existing existingKind(const QString& provider);

    AccountLinkView(AppModel& model, OAuthController* oauth, AccountLinkRequirement requirement,
                    QWidget* parent = nullptr);
    ~AccountLinkView() override;

private:
    void linkWithPassword();
    void cancel();
    void refresh();

    AppModel& model_;
    QPointer<OAuthController> oauth_;
    AccountLinkRequirement requirement_;
    Existing existing_;
    QString existingName_;
    QString newName_;
    bool busy_ = false;
    std::optional<QString> localError_;

    PasswordField* password_ = nullptr;
    QWidget* errorSlot_ = nullptr;
    QWidget* banner_ = nullptr;
    KavrelButton* main_ = nullptr;
};

}  // namespace kavrel
