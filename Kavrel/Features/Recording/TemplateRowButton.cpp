/*
 * Builds one tappable row of the template list and paints its two small custom parts, the icon
 * disc and the pill. The constructor lays out all parts once; afterwards setChosen is what changes
 * the look, keeping the stored flag, the radio mark and the fill together. The row does not work
 * out whether it is chosen: it keeps its id and section readable and is told the result.
 */
#include "Kavrel/Features/Recording/TemplateRowButton.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelRadioMark.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace kavrel {
namespace {

// The 40-point accent disc with the row's icon.
class RowIcon final : public QWidget {
    Q_OBJECT
public:
    explicit RowIcon(Lucide icon) : icon_(icon) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(KavrelShapes::circle(rect()), KavrelColor::controlAccent.color());
        KavrelIcon::paint(painter, rect(), icon_, 18, KavrelColor::textOnAccent.color());
    }

private:
    Lucide icon_;
};

// "Aanbevolen": the small pill after the automatic row's name.
class RecommendedPill final : public QWidget {
    Q_OBJECT
public:
    explicit RecommendedPill(const QString& text) : text_(text) {
        format_ = KavrelTextFormat::inter(11, 700, false, 0.66);
        format_.upperCase = true;
        // Fixed both ways, so the layout gives the pill exactly its size hint and a long title
        // cannot squeeze it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text);
    }
    QSize sizeHint() const override {
        // Measures the cased text, because capitals are what paintEvent draws and they differ in
        // width from the source text. The 16 is the inset of 8 on either side that paintEvent
        // takes off again. Rounding up keeps a fraction from cutting the last letter: a text 70.3
        // wide gives 86.3, so 87.
        return QSize(int(std::ceil(KavrelTextPainter::width(format_.cased(text_), format_) + 16)),
                     int(std::ceil(KavrelTextPainter::lineHeight(format_) + 6)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(KavrelShapes::continuousRect(rect(), 8), KavrelColor::card.color());
        KavrelTextPainter::drawLine(painter, QRectF(rect()).adjusted(8, 0, -8, 0), format_.cased(text_), format_,
                                    KavrelColor::textSecondary.color());
    }

private:
    QString text_;
    KavrelTextFormat format_;
};

}  // namespace

TemplateRowButton::TemplateRowButton(std::optional<std::string> id, const QString& name,
                                     const std::optional<QString>& subtitle, bool recommended,
                                     std::optional<TemplateKiesSectie> sectie, QWidget* parent)
    : PlainButton(name, {}, parent), id_(std::move(id)), sectie_(sectie), mark_(new KavrelRadioMark(false)) {
    setFace({std::nullopt, KavrelColor::pressed, std::nullopt, 16});
    setMinimumHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    // Reads the member, not the parameter, which has been moved from by now. A row without an id
    // gets the layout icon.
    row->addWidget(new RowIcon(id_ ? Lucide::fileText : Lucide::layoutTemplate));

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* titleLine = new QHBoxLayout();
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(8);
    auto* title = new KavrelLabel(name, KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                  KavrelColor::textPrimary);
    // A long name wraps and makes the row taller than its minimum of 64.
    title->setWrapping(true);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titleLine->addWidget(title, 1);
    // Aligned to the top, so the pill stays beside the first line when the name wraps.
    if (recommended)
        titleLine->addWidget(new RecommendedPill(KavrelCopy::shared().text("record.template_recommended")), 0,
                             Qt::AlignTop);
    column->addLayout(titleLine);
    // A missing and an empty subtitle count the same: no label, so no blank line under the name,
    // and no accessible description.
    if (subtitle && !subtitle->isEmpty()) {
        auto* sub = new KavrelLabel(*subtitle, KavrelTextStyle::subtext, KavrelColor::textSecondary);
        sub->setWrapping(true);
        column->addWidget(sub);
        setAccessibleDescription(*subtitle);
    }
    row->addLayout(column, 1);
    row->addSpacing(12);
    row->addWidget(mark_);
}

void TemplateRowButton::setChosen(bool chosen) {
    chosen_ = chosen;
    mark_->setSelected(chosen);
    // An empty optional takes the fill away again. The other arm is wrapped explicitly because
    // both arms of the conditional need a common type.
    setSelectedFill(chosen ? std::optional(KavrelColor::dangerSubtle) : std::nullopt);
}

}  // namespace kavrel

#include "TemplateRowButton.moc"
