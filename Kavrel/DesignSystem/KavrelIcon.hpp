#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <QPixmap>
#include <QWidget>

namespace kavrel {

/// One icon drawn `size` × `size` points as a template image: the drawing's shape filled with
/// one palette colour, rendered from the vector file at the screen's pixel ratio.
class KavrelIcon final : public QWidget {
    Q_OBJECT
public:
    KavrelIcon(Lucide icon, double size, KavrelColor tint, QWidget* parent = nullptr);

    Lucide icon() const { return icon_; }
    double iconSize() const { return size_; }
    void setIcon(Lucide icon);
    void setTint(KavrelColor tint);
    KavrelColor tint() const { return tint_; }

    QSize sizeHint() const override;

    /// The icon tinted with `color`, `size` points square at `devicePixelRatio`; cached.
    static QPixmap pixmap(Lucide icon, double size, const QColor& color, double devicePixelRatio);
    /// Draws the icon centred in `rect` at `size` points.
    static void paint(QPainter& painter, const QRectF& rect, Lucide icon, double size, const QColor& color);
    /// Draws the desktop theme's icon `name` (where a screen names a system symbol rather than a
    /// `Lucide` icon) centred in `rect`, `size` points square, tinted like a template image.
    /// Nothing is drawn when the theme has no such icon.
    static void paintSystemSymbol(QPainter& painter, const QRectF& rect, const QString& name, double size,
                                  const QColor& color);
    /// Whether the icon's image can be loaded.
    static bool hasImage(Lucide icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Lucide icon_;
    double size_;
    KavrelColor tint_;
};

}  // namespace kavrel
