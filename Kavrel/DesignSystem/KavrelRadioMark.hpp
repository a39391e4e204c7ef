#pragma once

#include <QWidget>

namespace kavrel {

class KavrelTween;

/// A radio indicator, 22 × 22 points: an accent ring with a 10-point dot when selected, a
/// `hairlineStrong` ring when not. It has no action: the row around it takes the press.
class KavrelRadioMark final : public QWidget {
    Q_OBJECT
public:
    explicit KavrelRadioMark(bool isSelected, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_;
    KavrelTween* amount_;
};

}  // namespace kavrel
