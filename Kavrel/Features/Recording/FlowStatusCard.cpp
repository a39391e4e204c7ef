/*
 * Lays out a fixed badge beside a column of texts once, at construction; there are no setters, so
 * a changed message needs a new card. The badge class uses Q_OBJECT inside this source file, so
 * the moc include at the end has to stay.
 */
#include "Kavrel/Features/Recording/FlowStatusCard.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {
namespace {

// The 40-point `card` disc with the icon on it.
class IconBadge final : public QWidget {
    Q_OBJECT
public:
    explicit IconBadge(Lucide icon) : icon_(icon) {
        setFixedSize(40, 40);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(KavrelShapes::circle(rect()), KavrelColor::card.color());
        KavrelIcon::paint(painter, rect(), icon_, 18, KavrelColor::textPrimary.color());
    }

private:
    Lucide icon_;
};

}  // namespace

FlowStatusCard::FlowStatusCard(Lucide icon, const QString& title, const std::optional<QString>& detail,
                               QWidget* parent)
    : KavrelSurface(Look{KavrelColor::grouped, 24, std::nullopt, std::nullopt}, parent),
      icon_(icon),
      title_(new KavrelLabel(title, KavrelTextFormat::inter(11, 700, false, 1.21), KavrelColor::textSecondary)) {
    // Upper case is a field of the format and not an argument of inter(), so the label gets the
    // finished format here.
    KavrelTextFormat titleFormat = KavrelTextFormat::inter(11, 700, false, 1.21);
    titleFormat.upperCase = true;
    title_->setFormat(titleFormat);
    title_->setWrapping(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);
    row->addWidget(new IconBadge(icon), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(title_);
    // Without a detail no label is made and detail_ stays null.
    if (detail) {
        detail_ = new KavrelLabel(*detail, KavrelTextStyle::body, KavrelColor::textSecondary);
        detail_->setWrapping(true);
        column->addWidget(detail_);
    }
    // Takes up spare height, so the texts stay at the top beside the badge.
    column->addStretch(1);
    row->addLayout(column, 1);

    // Screen readers get one sentence pair, such as "Paused. Resume any time", or the title alone.
    setAccessibleName(detail ? title + QStringLiteral(". ") + *detail : title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

}  // namespace kavrel

#include "FlowStatusCard.moc"
