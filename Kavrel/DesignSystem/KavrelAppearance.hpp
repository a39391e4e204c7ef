#pragma once

#include <QObject>

namespace kavrel {

/// The two appearances every palette colour has a value for.
enum class KavrelScheme { light, dark };

/// The effective appearance the design system paints with.
///
/// Colours resolve against it each time they are painted, so a change recolours every widget
/// without rebuilding anything. The desktop integration decides the value (the app's theme
/// setting and the desktop's colour scheme) and hands it in through `setEffective`; until then
/// it follows the lightness of the Qt palette.
class KavrelAppearance final : public QObject {
    Q_OBJECT
public:
    static KavrelAppearance& shared();

    KavrelScheme effective() const { return effective_; }
    static bool isDark() { return shared().effective() == KavrelScheme::dark; }

    /// Switches the appearance and repaints every widget of the application.
    void setEffective(KavrelScheme scheme);

signals:
    void changed(kavrel::KavrelScheme scheme);

private:
    KavrelAppearance();
    KavrelScheme effective_ = KavrelScheme::light;
};

}  // namespace kavrel
