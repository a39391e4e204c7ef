#pragma once

#include <QPointer>
#include <QWidget>

namespace kavrel {

class OAuthController;

/// Holds the error card of the last browser sign-in while there is one, and follows the
/// controller: the card goes when a new sign-in clears the error.
class OAuthErrorSlot final : public QWidget {
    Q_OBJECT
public:
    explicit OAuthErrorSlot(OAuthController* oauth, QWidget* parent = nullptr);

private:
    void refresh();

    QPointer<OAuthController> oauth_;
    QWidget* card_ = nullptr;
};

}  // namespace kavrel
