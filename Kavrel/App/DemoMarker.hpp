#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"

namespace kavrel {

class KavrelLabel;

/// The small "demo" badge in the main window's corner while the mock services run, so nobody
/// takes a simulated recording or sign-in for a real one.
class DemoMarker final : public KavrelSurface {
public:
    explicit DemoMarker(QWidget* parent = nullptr);

    QString text() const;
    /// Reads the text again (a language change).
    void refreshText();

private:
    KavrelLabel* label_;
};

}  // namespace kavrel
