#include "Kavrel/DesignSystem/KavrelFontWarmUp.hpp"

#include <QFontMetricsF>

namespace kavrel {

KavrelFontWarmUp::KavrelFontWarmUp(QObject* parent) : QObject(parent) {
    // A zero interval runs a step once the events already waiting have been handled, so an
    // answer that arrives meanwhile waits for one font at most.
    step_.setInterval(0);
    connect(&step_, &QTimer::timeout, this, &KavrelFontWarmUp::readyNext);
    step_.start();
}

std::vector<KavrelTextFormat> KavrelFontWarmUp::formats() {
    std::vector<KavrelTextFormat> all;
    for (const KavrelTextStyle style : allKavrelTextStyles) all.push_back(KavrelTextFormat::of(style));
    for (const KavrelTextStyle style : allKavrelTextStyles) {
        const KavrelTextFormat format = KavrelTextFormat::of(style);
        if (format.weight != semibold) all.push_back(format.withWeight(semibold));
    }
    return all;
}

void KavrelFontWarmUp::readyNext() {
    if (next_ >= formats_.size()) {
        step_.stop();
        return;
    }
    // Measuring a text in the font loads it and plans its shaping, as a label's first size
    // does; the digits and letters are those most screens start with.
    const KavrelTextFormat& format = formats_[next_++];
    QFontMetricsF(format.font()).horizontalAdvance(format.cased(QStringLiteral("Kavrey 0123456789 opnemen")));
}

}  // namespace kavrel
