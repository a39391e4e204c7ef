#pragma once

#include <QWidget>

namespace kavrel {

class KavrelLineEdit;
class KavrelTween;

/// A text field in the application's field style (`KavrelTextFieldStyle`, `kavrelField()`;
/// `KavrelLargeFieldStyle` looks the same): 52 points high on `canvas`, corner radius 16, a
/// `borderControl` border, and a 2-point red focus ring 1 to 3 points outside the field that
/// fades in while the field has keyboard focus.
///
/// The ring lies outside the field, so the widget keeps `ringOutset` points free on every side
/// for it: the field itself is the widget's rectangle less that margin.
class KavrelTextField final : public QWidget {
    Q_OBJECT
public:
    static constexpr int ringOutset = 3;

    explicit KavrelTextField(const QString& placeholder = {}, QWidget* parent = nullptr);

    KavrelLineEdit* lineEdit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    /// The ring's current opacity (animated).
    double focusRingOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KavrelLineEdit* edit_;
    KavrelTween* ring_;
};

}  // namespace kavrel
