#pragma once

namespace kavrel {

/// The number of open overlays that claim the Escape key. Overlays underneath (coachmarks) act
/// on Escape and outside clicks only while it is 0. Main thread only.
struct KavrelOverlayClaims {
    static inline int actief = 0;

    static void claim() { ++actief; }
    /// Never drives the count below 0, however unbalanced the calls.
    static void release() { actief = actief > 0 ? actief - 1 : 0; }
};

}  // namespace kavrel
