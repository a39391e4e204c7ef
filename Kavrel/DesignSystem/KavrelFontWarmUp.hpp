#pragma once

#include <QObject>
#include <QTimer>

#include <cstddef>

namespace kavrel {

/// Readies the type scale's fonts on the UI thread while it has nothing else to do: one style
/// at a time, each when the event loop has handled what was waiting, until every style is ready
/// or this goes.
///
/// Each size and weight of Inter costs the first text measured in it about a millisecond: the
/// font database matches it against the system's configuration, FreeType opens the face and
/// HarfBuzz plans its shaping. At the start the UI thread waits for the keyring's answer before
/// it can build the first screen; done meanwhile, that work is no longer between the answer and
/// the first frame.
class KavrelFontWarmUp final : public QObject {
    Q_OBJECT
public:
    explicit KavrelFontWarmUp(QObject* parent = nullptr);

    /// Styles readied so far.
    std::size_t readied() const { return next_; }

private:
    void readyNext();

    QTimer step_;
    std::size_t next_ = 0;
};

}  // namespace kavrel
