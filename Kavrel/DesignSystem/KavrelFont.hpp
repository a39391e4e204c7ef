#pragma once

#include <QFont>

namespace kavrel {

/// The font factory: Inter at any size and weight, cached, with the system font as fallback.
///
/// Inter's static faces for the design's weights (made from the variable font at build time),
/// or the variable font itself where the build could not make them, are embedded under
/// ":/fonts/" and registered for this process on first use. A weight resolves to the nearest of
/// the variable font's named instances (650 to Bold), whose style names the static faces keep,
/// and tabular figures are drawn by the text painter in fixed-width digit cells rather than by
/// a font feature.
class KavrelFont {
public:
    KavrelFont() = delete;

    /// Callable from any thread. The same (size, weight, tabular) returns the cached font.
    static QFont inter(double size, double weight, bool tabular);

    /// Whether the embedded font file was found and handed to the font database.
    static bool registered();

    /// The system weight the fallback uses for an axis weight: 640 or more bold, 550 or more
    /// semibold, 450 or more medium, else regular.
    static QFont::Weight fallbackWeight(double weight);

    /// Number of cache entries (one per distinct triple ever asked for).
    static int cacheSize();
    /// Number of fonts built from scratch (cache misses) so far.
    static int buildCount();

    /// Point size Qt needs so that the font's pixel size equals `size` device-independent pixels.
    static double pointSizeFor(double size);

    /// While it lives, the system's font configuration is read on a thread of its own: fontconfig
    /// parses its configuration files and maps its caches once per process, 10 to 20 ms before
    /// any text can be measured. Made at the start, before the application connects to its
    /// services, it overlaps that work; the first font asked for waits for it rather than doing
    /// it again, and so does its end.
    class SetUpAhead {
    public:
        SetUpAhead();
        ~SetUpAhead();
        SetUpAhead(const SetUpAhead&) = delete;
        SetUpAhead& operator=(const SetUpAhead&) = delete;
    };

    /// Made once the application object exists, beside a `SetUpAhead`: its thread then also
    /// registers the embedded faces and lists the system's fonts (3 ms and more), while the
    /// start goes on. Ends that work before it goes, so it must go before the application object.
    class RegisterAhead {
    public:
        RegisterAhead();
        ~RegisterAhead();
        RegisterAhead(const RegisterAhead&) = delete;
        RegisterAhead& operator=(const RegisterAhead&) = delete;
    };
};

}  // namespace kavrel
