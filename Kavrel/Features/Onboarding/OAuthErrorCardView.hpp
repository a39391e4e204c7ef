#pragma once

#include "Kavrel/Model/OAuthController.hpp"

#include <QWidget>

namespace kavrel {

/// The failure of a browser sign-in on the welcome and sign-in screens. An account that exists
/// with another sign-in method gets an info banner and a button to continue with that method;
/// every other failure an error banner with the backend's message or the code's own text.
class OAuthErrorCardView final : public QWidget {
    Q_OBJECT
public:
    OAuthErrorCardView(OAuthController& oauth, const OAuthLastError& error, QWidget* parent = nullptr);

    /// How the card names the sign-in method of an existing account.
    static QString providerLabel(const std::optional<QString>& provider);
};

}  // namespace kavrel
