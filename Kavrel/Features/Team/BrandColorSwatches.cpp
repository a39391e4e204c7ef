/*
 * Lays out a row of round buttons, inherit first and then the fixed colours, that share one
 * selection. Each button holds a callback that reads selection_ when it paints, so no button
 * stores whether it is chosen. A click goes through pick(), which stores the value with
 * setSelection() and then emits selectionChanged. A caller using setSelection() directly gets the
 * repaint without the signal.
 */
#include "Kavrel/Features/Team/BrandColorSwatches.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/Features/Team/BrandColor.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace kavrel {

namespace {

constexpr double diameter = 26;

// One round choice; its look depends on the current selection, read at paint time.
class SwatchButton final : public KavrelPressable {
    Q_OBJECT
public:
    // `hex` none is the inherit button.
    SwatchButton(std::optional<QString> hex, std::function<bool()> selected, QWidget* parent)
        : KavrelPressable(parent), hex_(std::move(hex)), selected_(std::move(selected)) {
        setFixedSize(int(diameter), int(diameter));
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override { return {int(diameter), int(diameter)}; }

protected:
    // The circle inscribed in the square widget, so the corners of the 26 by 26 box lie outside
    // the shape.
    QPainterPath hitShape() const override {
        QPainterPath path;
        path.addEllipse(QRectF(rect()));
        return path;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(0, 0, diameter, diameter);
        const bool chosen = selected_();
        if (!hex_) {
            const double width = chosen ? 2 : 1;
            const KavrelColor& ring = chosen ? KavrelColor::hairlineStrong : KavrelColor::borderControl;
            painter.setPen(QPen(ring.color(), width));
            painter.setBrush(Qt::NoBrush);
            // A pen is drawn centred on its path, so the circle is inset by half the pen width to
            // stay inside the widget. A chosen ring of width 2 is inset by 1: a path 24 across
            // whose outer edge reaches 26.
            painter.drawEllipse(bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2));
            KavrelIcon::paint(painter, bounds, Lucide::x, 11, KavrelColor::textSecondary.color());
            return;
        }
        painter.setPen(Qt::NoPen);
        // Text that does not parse as a colour is painted black.
        painter.setBrush(colorFromHexString(*hex_).value_or(QColor(Qt::black)));
        painter.drawEllipse(bounds);
        if (chosen) {
            painter.setPen(QPen(KavrelColor::hairlineStrong.color(), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(bounds.adjusted(1, 1, -1, -1));
        }
    }

private:
    std::optional<QString> hex_;
    std::function<bool()> selected_;
};

}  // namespace

namespace {
// Turns "" into none, so that the ring test of the inherit button and the comparison in
// setSelection() meet a single form of "no colour".
std::optional<QString> colourOrNone(std::optional<QString> selection) {
    if (selection && selection->isEmpty()) return std::nullopt;
    return selection;
}
}  // namespace

BrandColorSwatches::BrandColorSwatches(std::optional<QString> selection, QWidget* parent)
    : QWidget(parent), selection_(colourOrNone(std::move(selection))) {
    const auto& copy = KavrelCopy::shared();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    inherit_ = new SwatchButton(std::nullopt, [this] { return !selection_.has_value(); }, this);
    inherit_->setObjectName(QStringLiteral("brandSwatchInherit"));
    inherit_->setToolTip(copy.text("mac.group_inherit_color"));
    inherit_->setAccessibleName(copy.text("mac.group_inherit_color"));
    connect(inherit_, &QAbstractButton::clicked, this, [this] { pick(std::nullopt); });
    row->addWidget(inherit_, 0, Qt::AlignVCenter);

    for (std::size_t i = 0; i < colors.size(); ++i) {
        const QString hex = QString::fromLatin1(colors[i]);
        // Exact comparison: the same colour stored in other letter case rings nothing.
        auto* swatch = new SwatchButton(hex, [this, hex] { return selection_ && *selection_ == hex; }, this);
        swatch->setObjectName(QStringLiteral("brandSwatch-") + hex);
        swatch->setAccessibleName(copy.text("mac.group_color_x", {{u"hex", hex}}));
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] { pick(hex); });
        row->addWidget(swatch, 0, Qt::AlignVCenter);
        swatches_[i] = swatch;
    }
    row->addStretch(1);
}

void BrandColorSwatches::setSelection(std::optional<QString> selection) {
    selection = colourOrNone(std::move(selection));
    if (selection == selection_) return;
    selection_ = std::move(selection);
    inherit_->update();
    // Every swatch repaints, because the one chosen before must lose its ring as well as the new
    // one gain it.
    for (auto* swatch : swatches_) swatch->update();
}

// Matches the exact spelling: "#1F4DBA" finds its button, "#1f4dba" gives nullptr.
KavrelPressable* BrandColorSwatches::swatchButton(const QString& hex) const {
    for (std::size_t i = 0; i < colors.size(); ++i)
        if (hex == QLatin1String(colors[i])) return swatches_[i];
    return nullptr;
}

void BrandColorSwatches::pick(std::optional<QString> value) {
    // Stored before the signal, so a listener that calls selection() reads the new value. Picking
    // the current choice again changes nothing here but still emits.
    setSelection(std::move(value));
    emit selectionChanged();
}

}  // namespace kavrel

#include "BrandColorSwatches.moc"
