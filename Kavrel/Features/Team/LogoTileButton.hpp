#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <QImage>

namespace kavrel {

/// The square logo button of the organisation page and the team onboarding sheet: the logo,
/// or a `grouped` square (with the building icon when there is no logo at all), and a round
/// camera badge over its bottom-right corner.
class LogoTileButton final : public KavrelPressable {
    Q_OBJECT
public:
    struct Metrics {
        double side;
        double iconSize;
        double badge;
        double badgeIcon;
        double badgeOffset;
    };
    /// What the tile shows when it has no image.
    enum class Empty { building, plain };

    LogoTileButton(Metrics metrics, const QString& accessibleName, QWidget* parent = nullptr);

    void setImage(QImage image);
    void setEmpty(Empty empty);
    bool showsImage() const { return !image_.isNull(); }
    Empty empty() const { return empty_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Metrics metrics_;
    QImage image_;
    Empty empty_ = Empty::building;
};

}  // namespace kavrel
