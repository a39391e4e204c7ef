#pragma once

#include <QWidget>

namespace kavrel {

/// A person's or workspace's initials on a disc (drawn as a circle despite the name): the first
/// two characters of `text`, upper-cased, in Inter 600 at 0.38 × the diameter.
class InitialSquare final : public QWidget {
    Q_OBJECT
public:
    InitialSquare(const QString& text, double size, bool inverted, QWidget* parent = nullptr);

    /// The characters shown.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    double size_;
    bool inverted_;
};

}  // namespace kavrel
