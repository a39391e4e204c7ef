/*
 * Assembles a row from a top line, a middle band and a bottom line. The band holds the round
 * badge, a stretching text column and whatever trailing widget the caller passes. The critical
 * flag only affects the badge's colours here and is kept for the getter; nothing in the row
 * changes after construction.
 */
#include "Kavrel/DesignSystem/V7StatusRow.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {

// Paints a 40-point disc with one icon in the middle. Critical swaps both the disc and the icon
// tint, so the two stay a matching pair.
class V7StatusRow::Badge final : public QWidget {
    Q_OBJECT
public:
    Badge(QString icon, std::optional<Lucide> lucide, bool critical)
        : icon_(std::move(icon)), lucide_(lucide), critical_(critical) {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush((critical_ ? KavrelColor::controlAccent : KavrelColor::grouped).color());
        painter.drawEllipse(rect());
        const QColor tint = (critical_ ? KavrelColor::textOnAccent : KavrelColor::textPrimary).color();
        // The named symbol is only the fallback for when no Lucide icon is given.
        if (lucide_) KavrelIcon::paint(painter, rect(), *lucide_, 18, tint);
        else KavrelIcon::paintSystemSymbol(painter, rect(), icon_, 15, tint);
    }

private:
    QString icon_;
    std::optional<Lucide> lucide_;
    bool critical_;
};

V7StatusRow::V7StatusRow(const QString& icon, const QString& title, const std::optional<QString>& detail,
                         bool critical, std::optional<Lucide> lucide, QWidget* trailing, QWidget* parent)
    : QWidget(parent), critical_(critical) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new V7Hairline());

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(14);
    row->addWidget(new Badge(icon, lucide, critical), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // This stretch and its twin below the labels centre the text vertically beside the badge, with
    // or without a detail line.
    texts->addStretch();
    texts->addWidget(new KavrelLabel(title, KavrelTextStyle::micro, KavrelColor::textSecondary));
    if (detail) {
        auto* value = new KavrelLabel(*detail, KavrelTextStyle::subtext, KavrelColor::textPrimary);
        // Only the detail may wrap onto more lines; the row then grows with it.
        value->setWrapping(true);
        texts->addWidget(value);
    }
    texts->addStretch();
    row->addLayout(texts, 1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
    // Attaching the row to the widget's own layout is what makes the badge, the labels and the
    // trailing widget children of this widget.
    column->addLayout(row);

    column->addWidget(new V7Hairline());
}

}  // namespace kavrel

#include "V7StatusRow.moc"
