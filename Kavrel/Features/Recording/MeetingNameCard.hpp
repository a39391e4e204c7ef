#pragma once

#include <QWidget>

namespace kavrel {

class KavrelLineEdit;
class KavrelTween;

/// The meeting's name on the record screen: a caption over a plain field in a rounded card
/// with a pencil at its end. A click anywhere on the card puts the cursor in the field; the
/// border darkens while the field has focus.
class MeetingNameCard final : public QWidget {
    Q_OBJECT
public:
    MeetingNameCard(const QString& caption, const QString& placeholder, QWidget* parent = nullptr);

    KavrelLineEdit* field() const { return field_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KavrelLineEdit* field_;
    KavrelTween* focus_;
};

}  // namespace kavrel
