#pragma once

#include <QWidget>

class QTimeLine;

namespace kavrel {

class KavrelLabel;

/// A `micro` caption followed by three red dots that light up in turn, 0.18 s apart, every
/// 1.4 s, drawn ten times a second. The dots follow an endless time line of their own that
/// starts when the indicator shows and wakes only when they are to be drawn anew (the toolkit's
/// animations step at 60 a second). Assistive technology reads only the caption.
class ProcessingIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit ProcessingIndicator(const QString& label, QWidget* parent = nullptr);

    /// Opacity of dot `index` at `time` seconds: rising from 0.25 to 1 over the first 30 % of
    /// its 1.4 s phase, falling back over the next 30 %, resting at 0.25 after that.
    static double dotOpacity(double time, int index);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Dots;

    QTimeLine* cycle_;
    Dots* dots_;
};

}  // namespace kavrel
