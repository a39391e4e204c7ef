/*
 * Lays out a card once, in the constructor: a header row with the icon disc beside the title, tag
 * and explanation, then one row for each bullet. The disc looks its colours up when it paints,
 * while the labels and the tag are handed theirs. Of the constructor's arguments the card itself
 * keeps only the number of bullets.
 */
#include "Kavrel/DesignSystem/ComingSoonView.hpp"

#include "Kavrel/DesignSystem/BulletDot.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {
namespace {

// Q_OBJECT on a class in a source file needs the moc output included at the end of that file, or
// its meta-object is left undefined.
class IconDisc final : public QWidget {
    Q_OBJECT
public:
    IconDisc(QString icon, std::optional<Lucide> lucide) : icon_(std::move(icon)), lucide_(lucide) { setFixedSize(46, 46); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KavrelColor::grouped.color());
        painter.drawEllipse(rect());
        const QColor tint = KavrelColor::textPrimary.color();
        // The Lucide icon wins when both are given; the named system symbol is drawn only when no
        // Lucide icon was passed.
        if (lucide_) KavrelIcon::paint(painter, rect(), *lucide_, 20, tint);
        else KavrelIcon::paintSystemSymbol(painter, rect(), icon_, 18, tint);
    }

private:
    QString icon_;
    std::optional<Lucide> lucide_;
};

}  // namespace

ComingSoonView::ComingSoonView(const QString& icon, const QString& title, const QString& badge, const QString& body,
                               const QStringList& bullets, std::optional<Lucide> lucide, QWidget* parent)
    : KavrelSurface(Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt}, parent),
      bullets_(int(bullets.size())) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(new IconDisc(icon, lucide), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    titleRow->addWidget(new KavrelLabel(title, KavrelTextStyle::titleS, KavrelColor::textPrimary), 0, Qt::AlignVCenter);
    titleRow->addWidget(new PillTag(badge, KavrelColor::controlAccent, true), 0, Qt::AlignVCenter);
    titleRow->addStretch();
    texts->addLayout(titleRow);
    auto* explanation = new KavrelLabel(body, KavrelTextStyle::subtext, KavrelColor::textSecondary);
    explanation->setWrapping(true);
    texts->addWidget(explanation);
    // The stretch of 1 gives the texts the width the disc leaves over, which the wrapping
    // explanation needs.
    header->addLayout(texts, 1);
    column->addLayout(header);

    if (!bullets.isEmpty()) {
        auto* list = new QVBoxLayout();
        list->setContentsMargins(4, 0, 0, 0);
        list->setSpacing(8);
        const KavrelTextFormat format = KavrelTextFormat::of(KavrelTextStyle::subtext);
        // Centres the 4-point dot on the first line of text. A line height of 18 gives (18 - 4) /
        // 2 = 7 points above the dot, and the cast drops any fraction.
        const int dotTop = int((KavrelTextPainter::lineHeight(format) - 4) / 2);
        for (const QString& bullet : bullets) {
            auto* row = new QHBoxLayout();
            row->setSpacing(8);
            auto* dotHolder = new QVBoxLayout();
            dotHolder->setContentsMargins(0, dotTop, 0, 0);
            dotHolder->addWidget(new BulletDot(4));
            // Takes up the height under the dot, so a bullet that wraps keeps its dot at the first
            // line.
            dotHolder->addStretch();
            row->addLayout(dotHolder);
            auto* text = new KavrelLabel(bullet, KavrelTextStyle::subtext, KavrelColor::textSecondary);
            text->setWrapping(true);
            row->addWidget(text, 1);
            list->addLayout(row);
        }
        column->addLayout(list);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace kavrel

#include "ComingSoonView.moc"
