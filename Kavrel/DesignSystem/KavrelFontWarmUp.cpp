#include "Kavrel/DesignSystem/KavrelFontWarmUp.hpp"

#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QFontMetricsF>

namespace kavrel {

KavrelFontWarmUp::KavrelFontWarmUp(QObject* parent) : QObject(parent) {
    // A zero interval runs a step once the events already waiting have been handled, so an
    // answer that arrives meanwhile waits for one style at most.
    step_.setInterval(0);
    connect(&step_, &QTimer::timeout, this, &KavrelFontWarmUp::readyNext);
    step_.start();
}

void KavrelFontWarmUp::readyNext() {
    if (next_ >= allKavrelTextStyles.size()) {
        step_.stop();
        return;
    }
    // Measuring a text in the style loads its font and plans its shaping, as a label's first
    // size does; the digits and letters are those most screens start with.
    const KavrelTextFormat format = KavrelTextFormat::of(allKavrelTextStyles[next_++]);
    QFontMetricsF(format.font()).horizontalAdvance(format.cased(QStringLiteral("Kavrey 0123456789 opnemen")));
}

}  // namespace kavrel
