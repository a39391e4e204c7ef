/*
 * Turns a theme name into the application's effective scheme and keeps it current. `apply` records
 * a fixed scheme, or none, in one shared state and then sets the appearance. The desktop watcher,
 * created by the first `apply`, updates that appearance later only while no scheme is fixed.
 */
#include "Kavrel/Native/ThemeService.hpp"

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/Native/DesktopColorScheme.hpp"

#include <QApplication>

namespace kavrel::ThemeService {

namespace {

/// What the application follows: a fixed theme, or the desktop's scheme.
struct ThemeState {
    std::optional<KavrelScheme> fixed;
    DesktopColorScheme* desktop = nullptr;
};

ThemeState& state() {
    static ThemeState instance;
    return instance;
}

// Dereferences the watcher unchecked, so `follow` must have run first.
KavrelScheme desktopScheme() { return state().desktop->isDark() ? KavrelScheme::dark : KavrelScheme::light; }

void follow() {
    ThemeState& theme = state();
    if (theme.desktop == nullptr) {
        theme.desktop = new DesktopColorScheme(QDBusConnection::sessionBus(), qApp);
        QObject::connect(theme.desktop, &DesktopColorScheme::changed, theme.desktop, [] {
            if (!state().fixed) {
                KavrelAppearance::shared().setEffective(desktopScheme());
            }
        });
    }
}

}  // namespace

void apply(const std::optional<std::string>& theme) {
    follow();
    ThemeState& current = state();
    if (theme == "light") {
        current.fixed = KavrelScheme::light;
    } else if (theme == "dark") {
        current.fixed = KavrelScheme::dark;
    } else {
        current.fixed.reset();
    }
    // `value_or` evaluates its argument even when a scheme is fixed, so the watcher must exist
    // here in every case.
    KavrelAppearance::shared().setEffective(current.fixed.value_or(desktopScheme()));
}

}  // namespace kavrel::ThemeService
