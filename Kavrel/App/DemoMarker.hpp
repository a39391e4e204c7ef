#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"

namespace kavrel {

class KavrelCopy;
class KavrelLabel;

/// The small "demo" badge in the main window's corner while the mock services run, so nobody
/// takes a simulated recording or sign-in for a real one.
class DemoMarker final : public KavrelSurface {
    Q_OBJECT
public:
    explicit DemoMarker(const KavrelCopy& copy, QWidget* parent = nullptr);

    QString text() const;
    /// Reads the text again (a language change).
    void refreshText();

private:
    const KavrelCopy& copy_;
    KavrelLabel* label_;
};

}  // namespace kavrel
