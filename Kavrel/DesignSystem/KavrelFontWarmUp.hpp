#pragma once

#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <vector>

namespace kavrel {

/// Readies the type scale's fonts on the UI thread while it has nothing else to do: one font at
/// a time, each when the event loop has handled what was waiting, until every one is ready or
/// this goes. First each style of the scale, then each style in the semibold that the screens
/// use for emphasis (`withWeight(semibold)`), where that is not its own weight.
///
/// Each size and weight of Inter costs the first text measured in it about a millisecond: the
/// font database matches it against the system's configuration, FreeType opens the face and
/// HarfBuzz plans its shaping. At the start the UI thread waits for the keyring's answer before
/// it can build the first screen; done meanwhile, that work is no longer between the answer and
/// the first frame.
class KavrelFontWarmUp final : public QObject {
    Q_OBJECT
public:
    /// The weight the screens emphasise a style's text with.
    static constexpr double semibold = 600;

    explicit KavrelFontWarmUp(QObject* parent = nullptr);

    /// The fonts to ready, in order.
    static std::vector<KavrelTextFormat> formats();
    /// Fonts readied so far.
    std::size_t readied() const { return next_; }

private:
    void readyNext();

    std::vector<KavrelTextFormat> formats_ = formats();
    QTimer step_;
    std::size_t next_ = 0;
};

}  // namespace kavrel
