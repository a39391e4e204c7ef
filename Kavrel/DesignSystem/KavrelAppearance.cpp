/*
 * Holds the one appearance value that painting reads, guessed from the palette at first use and
 * replaced through `setEffective`.
 */
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace kavrel {

KavrelAppearance& KavrelAppearance::shared() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static KavrelAppearance* instance = new KavrelAppearance();
    return *instance;
}

KavrelAppearance::KavrelAppearance() {
    if (qApp) {
        const QColor window = QApplication::palette().color(QPalette::Window);
        effective_ = window.lightness() < 128 ? KavrelScheme::dark : KavrelScheme::light;
    }
}

void KavrelAppearance::setEffective(KavrelScheme scheme) {
    if (scheme == effective_) return;
    // Stored before the repaints and the signal, so receivers read the new scheme.
    effective_ = scheme;
    if (qApp) {
        for (QWidget* widget : QApplication::allWidgets()) widget->update();
    }
    emit changed(scheme);
}

}  // namespace kavrel
