#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "KavrelCore/Auth/OAuthProvider.hpp"

#include <functional>
#include <memory>

namespace kavrel {

class OAuthController;
class OAuthPrepareCache;

/// A browser sign-in button: the provider's mark, its title, a capsule outline. `onHover` hears
/// when the pointer enters (true) or leaves (false).
class ProviderButton final : public KavrelPressable {
    Q_OBJECT
public:
    ProviderButton(OAuthProvider provider, const QString& title, std::function<void(bool)> onHover = {},
                   QWidget* parent = nullptr);

    /// A button that starts the browser sign-in with `provider`, and prepares one ahead while
    /// the pointer rests on it when nothing is prepared yet.
    static ProviderButton* forSignIn(OAuthProvider provider, OAuthController* oauth,
                                     std::shared_ptr<OAuthPrepareCache> prepareCache);

    OAuthProvider provider() const { return provider_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// Narrower than its title, the button wraps the title and grows in height.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    /// The four squares of the Microsoft mark, or the Google "G", in an 18 by 18 (20 by 20) box.
    static void paintLogo(QPainter& painter, const QRectF& box, OAuthProvider provider);

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;
    void hoverChanged() override;

private:
    OAuthProvider provider_;
    std::function<void(bool)> onHover_;
};

}  // namespace kavrel
