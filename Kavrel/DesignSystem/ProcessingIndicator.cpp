/*
 * Shows a caption beside three dots whose brightness runs in an endless loop. The indicator owns a
 * time line that repaints the dots as it advances, and the dots work out their opacity from its
 * current time. Show and hide events start and stop it, so a hidden indicator asks for no
 * repaints.
 */
#include "Kavrel/DesignSystem/ProcessingIndicator.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimeLine>
#include <cmath>

namespace kavrel {
namespace {

constexpr int dotsPeriodMs = 1400;
/// How often the dots are drawn anew: enough for their slow rise and fall.
constexpr int dotsRefreshMs = 100;

}  // namespace

// Each dot runs 0.18 s behind the one before it. std::fmod keeps the sign of its first argument,
// so the later dots start with a negative phase that has to be wrapped: dot 2 at time 0 gives
// -0.36 / 1.4 = -0.257, then 0.743, which lies in the resting part and returns 0.25.
double ProcessingIndicator::dotOpacity(double time, int index) {
    double p = std::fmod(time - 0.18 * index, 1.4) / 1.4;
    if (p < 0) p += 1;
    if (p < 0.3) return 0.25 + 0.75 * p / 0.3;
    if (p < 0.6) return 1 - 0.75 * (p - 0.3) / 0.3;
    return 0.25;
}

class ProcessingIndicator::Dots final : public QWidget {
    Q_OBJECT
public:
    explicit Dots(const QTimeLine& cycle) : cycle_(cycle) {
        const KavrelTextFormat format = KavrelTextFormat::of(KavrelTextStyle::micro);
        const double dot = QFontMetricsF(format.font()).horizontalAdvance(QLatin1Char('.'));
        // Room for three dots and the two 1-point gaps between them, matching the step of dot + 1
        // in paintEvent.
        setFixedSize(int(std::ceil(3 * dot + 2)), int(std::ceil(KavrelTextPainter::lineHeight(format))));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const KavrelTextFormat format = KavrelTextFormat::of(KavrelTextStyle::micro);
        const QFont font = KavrelTextFormat::inter(format.size, format.weight).font();
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const double dot = metrics.horizontalAdvance(QLatin1Char('.'));
        const double time = cycle_.state() == QTimeLine::Running ? cycle_.currentTime() / 1000.0 : 0.0;
        for (int i = 0; i < 3; ++i) {
            QColor color = KavrelColor::textSignal.color();
            color.setAlphaF(color.alphaF() * float(dotOpacity(time, i)));
            painter.setPen(color);
            painter.drawText(QPointF(i * (dot + 1), metrics.ascent()), QStringLiteral("."));
        }
    }

private:
    // Borrowed from the indicator, which creates the time line first: cycle_ is declared before
    // dots_, and the initializer of dots_ dereferences it. Swapping the two declarations would
    // read an unset pointer.
    const QTimeLine& cycle_;
};

ProcessingIndicator::ProcessingIndicator(const QString& label, QWidget* parent)
    : QWidget(parent), cycle_(new QTimeLine(dotsPeriodMs, this)), dots_(new Dots(*cycle_)) {
    setAccessibleName(label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(new KavrelLabel(label, KavrelTextStyle::micro, KavrelColor::textSecondary), 0, Qt::AlignTop);
    row->addWidget(dots_, 0, Qt::AlignTop);
    row->addStretch();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cycle_->setLoopCount(0);  // endless
    cycle_->setUpdateInterval(dotsRefreshMs);
    connect(cycle_, &QTimeLine::valueChanged, dots_, qOverload<>(&QWidget::update));
}

void ProcessingIndicator::showEvent(QShowEvent*) {
    // QTimeLine warns when it is started while running, hence the check. Starting goes back to
    // time 0, so the dots begin their cycle afresh at each showing.
    if (cycle_->state() != QTimeLine::Running) cycle_->start();
}
void ProcessingIndicator::hideEvent(QHideEvent*) { cycle_->stop(); }

}  // namespace kavrel

#include "ProcessingIndicator.moc"
