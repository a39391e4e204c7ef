/*
 * Holds one flag for reduced motion, where a value set by override locks out later desktop values.
 */
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"

#include <QByteArray>
#include <QtGlobal>

namespace kavrel {

KavrelReducedMotion& KavrelReducedMotion::shared() {
    static KavrelReducedMotion* instance = [] {
        auto* motion = new KavrelReducedMotion();
        const QByteArray forced = qgetenv("KAVREL_REDUCE_MOTION");
        // An unset variable or any other text leaves the desktop in charge.
        if (forced == "1" || forced == "0") motion->setOverride(forced == "1");
        return motion;
    }();
    return *instance;
}

void KavrelReducedMotion::setOverride(bool on) {
    fixed_ = true;
    on_ = on;
}

// After an override the desktop's value is dropped, not remembered.
void KavrelReducedMotion::setDesktopValue(bool on) {
    if (!fixed_) on_ = on;
}

}  // namespace kavrel
