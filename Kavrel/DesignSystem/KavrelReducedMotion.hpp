#pragma once

namespace kavrel {

/// The desktop's reduced-motion wish, as the interface's motion reads it.
///
/// For the shared one, `KAVREL_REDUCE_MOTION` set to "1" or "0" decides outright (tests use it).
/// Otherwise the desktop integration hands it the desktop's value (`DesktopReducedMotion`
/// follows the settings portal); until the first value, and without one, motion is on.
class KavrelReducedMotion final {
public:
    static KavrelReducedMotion& shared();
    /// One that is on until the desktop or a hand says otherwise (tests use it).
    KavrelReducedMotion() = default;
    KavrelReducedMotion(const KavrelReducedMotion&) = delete;
    KavrelReducedMotion& operator=(const KavrelReducedMotion&) = delete;

    bool isOn() const { return on_; }
    /// Whether the desktop's value still counts: not once the value was set by hand or by
    /// the environment.
    bool followsDesktop() const { return !fixed_; }
    /// Sets the value by hand (the desktop integration or a test); the desktop no longer changes it.
    void setOverride(bool on);
    /// The desktop's own value; ignored once the value was set by hand.
    void setDesktopValue(bool on);

private:
    bool on_ = false;
    bool fixed_ = false;
};

}  // namespace kavrel
