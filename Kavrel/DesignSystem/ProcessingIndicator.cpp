#include "Kavrel/DesignSystem/ProcessingIndicator.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace kavrel {
namespace {

constexpr double dotsPeriod = 1.4;
/// The dots are drawn anew at most this often.
constexpr int dotsRefreshMs = 100;

}  // namespace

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
    explicit Dots(const QVariantAnimation& cycle) : cycle_(cycle) {
        const KavrelTextFormat format = KavrelTextFormat::of(KavrelTextStyle::micro);
        const double dot = QFontMetricsF(format.font()).horizontalAdvance(QLatin1Char('.'));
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
        const double time = cycle_.state() == QAbstractAnimation::Running ? cycle_.currentValue().toDouble() : 0.0;
        for (int i = 0; i < 3; ++i) {
            QColor color = KavrelColor::textSignal.color();
            color.setAlphaF(color.alphaF() * float(dotOpacity(time, i)));
            painter.setPen(color);
            painter.drawText(QPointF(i * (dot + 1), metrics.ascent()), QStringLiteral("."));
        }
    }

private:
    const QVariantAnimation& cycle_;
};

ProcessingIndicator::ProcessingIndicator(const QString& label, QWidget* parent)
    : QWidget(parent), cycle_(new QVariantAnimation(this)), dots_(new Dots(*cycle_)) {
    setAccessibleName(label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(new KavrelLabel(label, KavrelTextStyle::micro, KavrelColor::textSecondary), 0, Qt::AlignTop);
    row->addWidget(dots_, 0, Qt::AlignTop);
    row->addStretch();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cycle_->setStartValue(0.0);
    cycle_->setEndValue(dotsPeriod);
    cycle_->setDuration(int(dotsPeriod * 1000));
    cycle_->setLoopCount(-1);
    // The animation steps with the toolkit's frames; the dots are drawn once per tenth of a
    // second of it, and again whenever it is set back (a new loop, a start).
    connect(cycle_, &QVariantAnimation::valueChanged, dots_, [this, drawnStep = -1]() mutable {
        const int step = cycle_->currentLoopTime() / dotsRefreshMs;
        if (step == drawnStep) return;
        drawnStep = step;
        dots_->update();
    });
}

void ProcessingIndicator::showEvent(QShowEvent*) { cycle_->start(); }
void ProcessingIndicator::hideEvent(QHideEvent*) { cycle_->stop(); }

}  // namespace kavrel

#include "ProcessingIndicator.moc"
