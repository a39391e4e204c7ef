#pragma once

#include <QString>
#include <QWidget>
#include <vector>

namespace kavrel {

class KavrelFocusRing;
class KavrelTween;

/// A segmented choice between a few labelled values, bound to its owner's selection: the chosen
/// segment is an accent capsule on a `grouped` track. A click writes the segment's value (also
/// when it already holds it) and reports it through `selectionWritten`. From the keyboard it is
/// one Tab stop whose arrow keys move the selection, with a focus ring around the track.
class V7Segmented final : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QString value;
        QString label;
    };

    V7Segmented(std::vector<Option> options, const QString& selection, bool compact = false, QWidget* parent = nullptr);
    ~V7Segmented() override;

    QString selection() const { return selection_; }
    /// Sets the selection from the owner; the marker moves over 0.2 s.
    void setSelection(const QString& value);
    const std::vector<Option>& options() const { return options_; }
    /// The segment rectangle of option `index`.
    QRectF segmentRect(int index) const;
    /// Indices drawn as selected.
    std::vector<int> selectedIndices() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selectionWritten(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int indexAt(const QPointF& point) const;
    void write(int index);
    double segmentHeight() const { return compact_ ? 30 : 36; }

    std::vector<Option> options_;
    QString selection_;
    bool compact_;
    KavrelTween* marker_;  // position of the single selected marker, in segment units
    KavrelFocusRing* focusRing_;
    int pressedIndex_ = -1;
};

}  // namespace kavrel
