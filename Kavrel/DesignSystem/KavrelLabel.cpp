#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QAccessible>
#include <QPainter>
#include <cmath>

namespace kavrel {

KavrelLabel::KavrelLabel(const QString& text, KavrelTextStyle style, KavrelColor color, QWidget* parent)
    : KavrelLabel(text, KavrelTextFormat::of(style), color, parent) {}

KavrelLabel::KavrelLabel(const QString& text, const KavrelTextFormat& format, KavrelColor color, QWidget* parent)
    : QWidget(parent), runs_{{text, color}}, format_(format), color_(color) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QString KavrelLabel::text() const {
    QString joined;
    for (const KavrelTextRun& run : runs_) joined += run.text;
    return joined;
}

void KavrelLabel::setText(const QString& text) {
    if (runs_.size() == 1 && runs_.front().text == text) return;
    runs_ = {{text, color_}};
    changed();
}

void KavrelLabel::setRuns(std::vector<KavrelTextRun> runs) {
    runs_ = std::move(runs);
    changed();
}

void KavrelLabel::setFormat(const KavrelTextFormat& format) {
    format_ = format;
    changed();
}

void KavrelLabel::setColor(KavrelColor color) {
    color_ = color;
    for (KavrelTextRun& run : runs_) run.color = color;
    update();
}

void KavrelLabel::setWrapping(bool wraps) {
    wraps_ = wraps;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wraps);
    policy.setVerticalPolicy(wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    setSizePolicy(policy);
    changed();
}

void KavrelLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void KavrelLabel::changed() {
    setAccessibleName(text());
    lastHeightForWidth_ = {-1, 0};
    // Until a layout has asked for the size, nothing holds on to it: the text is measured when
    // it is first asked for (a label set up in steps, or never shown, shapes nothing before).
    // A wrapped text's height for a width may have been asked alone, so its layout still hears.
    if (!measuredHint_) {
        if (wraps_) updateGeometry();
        update();
        return;
    }
    // A text of the same size (a timer's next second) leaves the layout alone: only a size
    // that changed, or a wrapped text whose height may have, asks it to lay out again.
    const QSize announced = *measuredHint_;
    measuredHint_ = measure();
    if (wraps_ || *measuredHint_ != announced) updateGeometry();
    update();
}

QSize KavrelLabel::measure() const {
    const double w = KavrelTextPainter::width(text(), format_);
    const double h = KavrelTextPainter::lineHeight(format_);
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

QSize KavrelLabel::sizeHint() const {
    if (!measuredHint_) measuredHint_ = measure();
    return *measuredHint_;
}

QSize KavrelLabel::minimumSizeHint() const {
    const QSize hint = sizeHint();
    if (wraps_) return QSize(std::min(hint.width(), 24), hint.height());
    return QSize(std::min(hint.width(), int(std::ceil(format_.size))), hint.height());
}

int KavrelLabel::heightForWidth(int width) const {
    if (!wraps_) return sizeHint().height();
    if (lastHeightForWidth_.first != width) {
        lastHeightForWidth_ = {width, int(std::ceil(KavrelTextPainter::wrappedHeight(runs_, format_, width)))};
    }
    return lastHeightForWidth_.second;
}

void KavrelLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (wraps_) {
        KavrelTextPainter::drawWrapped(painter, rect(), runs_, format_, alignment_);
    } else if (runs_.size() == 1) {
        KavrelTextPainter::drawLine(painter, rect(), runs_.front().text, format_, runs_.front().color.color(), alignment_);
    } else {
        // Coloured runs on one line: wrapped layout of a line that fits, else the plain truncation.
        if (KavrelTextPainter::width(text(), format_) <= width() + 0.5) {
            const double h = KavrelTextPainter::lineHeight(format_);
            KavrelTextPainter::drawWrapped(painter, QRectF(0, (height() - h) / 2, width(), h), runs_, format_, alignment_);
        } else {
            KavrelTextPainter::drawLine(painter, rect(), text(), format_, color().color(), alignment_);
        }
    }
}

}  // namespace kavrel
