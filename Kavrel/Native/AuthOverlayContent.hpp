#pragma once

#include <QWidget>

#include <functional>

namespace kavrel {

class KavrelButton;
class KavrelLabel;

/// The waiting panel's view: spinner and title, the hint, and the cancel button; 300 points
/// wide and as high as its texts need.
class AuthOverlayContent final : public QWidget {
    Q_OBJECT
public:
    /// The corners of the card it paints.
    static constexpr double cornerRadius = 16;

    explicit AuthOverlayContent(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    QWidget* cancelButton() const;

    QSize sizeHint() const override;

signals:
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KavrelLabel* title_;
    KavrelLabel* subtitle_;
    QWidget* cancel_;
};

}  // namespace kavrel
