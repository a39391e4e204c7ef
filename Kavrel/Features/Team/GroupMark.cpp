/*
 * Draws a small mark for a group: its logo, else its brand colour as a dot, else an icon. The
 * constructor picks the kind once, and both the size and the painting follow from it. A logo
 * arrives through a callback that stores the image and asks for a repaint; until then a grey disc
 * holds its place.
 */
#include "Kavrel/Features/Team/GroupMark.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/Features/Team/BrandColor.hpp"
#include "Kavrel/Features/Team/TeamLogoLoader.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

namespace kavrel {

namespace {

constexpr double frameWidth = 22;

// Strict parsing alone accepts relative text such as "logo.png", so a scheme is required as well.
bool parsesAsAddress(const QString& text) {
    if (text.isEmpty()) return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

}  // namespace

GroupMark::GroupMark(const SubTeam& team, std::shared_ptr<const TeamLogoLoader> logos, QWidget* parent)
    : QWidget(parent) {
    const QString logo = QString::fromStdString(team.brandLogoUrl.value_or(std::string()));
    const auto color = colorFromHexString(QString::fromStdString(team.brandColor.value_or(std::string())));
    // A usable address wins over a colour. The kind stays logo even if no image ever arrives, and
    // the grey disc then remains.
    if (team.brandLogoUrl && parsesAsAddress(logo)) {
        kind_ = Kind::logo;
        if (logos) {
            // The mark may be deleted before the image arrives; the guard is null by then and the
            // image is dropped.
            QPointer<GroupMark> self(this);
            logos->load(logo, this, [self](std::optional<QImage> image) {
                if (!self || !image) return;
                self->image_ = std::move(image);
                self->update();
            });
        }
    } else if (team.brandColor && color) {
        kind_ = Kind::color;
        color_ = *color;
    }
    // Must follow the choice of kind, because sizeHint() depends on it.
    setFixedSize(sizeHint());
}

QSize GroupMark::sizeHint() const {
    switch (kind_) {
        case Kind::logo: return {int(frameWidth), 22};
        case Kind::color: return {int(frameWidth), 14};
        case Kind::icon: return {int(frameWidth), 15};
    }
    return {int(frameWidth), 15};
}

void GroupMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    switch (kind_) {
        case Kind::logo: {
            const QRectF frame(0, 0, 22, 22);
            if (!image_) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(KavrelColor::grouped.color());
                painter.drawEllipse(frame);
                return;
            }
            QPainterPath clip;
            clip.addRoundedRect(frame, 5, 5);
            painter.setClipPath(clip);
            // Scaled to fit, centred.
            const QSizeF fitted = QSizeF(image_->size()).scaled(frame.size(), Qt::KeepAspectRatio);
            // A 100 by 50 image becomes 22 by 11 and starts at y 5.5.
            const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            painter.drawImage(target, *image_);
            return;
        }
        case Kind::color: {
            // Centres the 14 wide dot in the 22 wide frame, 4 from the left.
            const QRectF dot((bounds.width() - 14) / 2, 0, 14, 14);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color_);
            painter.drawEllipse(dot);
            painter.setPen(QPen(KavrelColor::hairline.color(), 1));
            painter.setBrush(Qt::NoBrush);
            // Half the pen width inwards, so the outline ends at the dot's edge and is not cut off
            // by the 14 high widget.
            painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        case Kind::icon:
            KavrelIcon::paint(painter, bounds, Lucide::users, 15, KavrelColor::textSecondary.color());
            return;
    }
}

}  // namespace kavrel
