#include "Kavrel/Native/DesktopColorScheme.hpp"

#include "Kavrel/Native/SettingsPortal.hpp"

namespace kavrel {

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      portal_(new SettingsPortal(std::move(bus),
                                 {{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")}},
                                 this)) {
    connect(portal_, &SettingsPortal::valueChanged, this,
            [this](const QString&, const QString&, const QVariant& value) { apply(value); });
}

void DesktopColorScheme::refresh() { portal_->refresh(); }

void DesktopColorScheme::apply(const QVariant& value) {
    bool ok = false;
    const uint raw = value.toUInt(&ok);
    const Preference next = !ok ? Preference::none : raw == 1 ? Preference::dark : raw == 2 ? Preference::light
                                                                                            : Preference::none;
    if (next == preference_) {
        return;
    }
    preference_ = next;
    emit changed(next);
}

}  // namespace kavrel
