#pragma once

#include "KavrelCore/Templates/SubTeam.hpp"

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>

namespace kavrel {

class TeamLogoLoader;

/// The small badge in front of a group's name: its logo, else its brand colour as a dot, else
/// the people icon. Never text.
class GroupMark final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { logo, color, icon };

    /// `logos` fetches the logo; without it a logo shows only its placeholder circle.
    explicit GroupMark(const SubTeam& team, std::shared_ptr<const TeamLogoLoader> logos = nullptr,
                       QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    /// Whether the logo image arrived (false while loading and after a failure).
    bool hasLogoImage() const { return image_.has_value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_ = Kind::icon;
    QColor color_;
    std::optional<QImage> image_;
};

}  // namespace kavrel
