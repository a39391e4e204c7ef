/*
 * Maps the portal's colour-scheme value to a preference and answers from it whether the desktop is
 * dark. Every reported value goes through `apply`, which stores it and signals only a real change;
 * `isDark` reads the stored preference and turns to the palette when there is none.
 */
#include "Kavrel/Native/DesktopColorScheme.hpp"

#include "Kavrel/Native/SettingsPortal.hpp"

#include <QGuiApplication>
#include <QPalette>

namespace kavrel {

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      portal_(new SettingsPortal(std::move(bus),
                                 {{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")}},
                                 this)) {
    connect(portal_, &SettingsPortal::valueChanged, this,
            [this](const QString&, const QString&, const QVariant& value) { apply(value); });
}

bool DesktopColorScheme::isDark() const {
    switch (preference_) {
        case Preference::dark: return true;
        case Preference::light: return false;
        case Preference::none: break;
    }
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void DesktopColorScheme::refresh() { portal_->refresh(); }

// A value that does not convert to a number counts as no wish, as does any number but 1 and 2.
void DesktopColorScheme::apply(const QVariant& value) {
    bool ok = false;
    const uint raw = value.toUInt(&ok);
    const Preference next = !ok ? Preference::none : raw == 1 ? Preference::dark : raw == 2 ? Preference::light
                                                                                            : Preference::none;
    if (next == preference_) {
        return;
    }
    // Stored before the signal, so a slot that calls `isDark` already gets the new answer.
    preference_ = next;
    emit changed(next);
}

}  // namespace kavrel
