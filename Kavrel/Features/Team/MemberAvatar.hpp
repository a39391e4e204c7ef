#pragma once

#include <QWidget>

namespace kavrel {

/// A member's initial on a grouped-colour disc.
class MemberAvatar final : public QWidget {
    Q_OBJECT
public:
    MemberAvatar(const QString& initial, double diameter, double fontSize, QWidget* parent = nullptr);

    const QString& initial() const { return initial_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString initial_;
    double diameter_;
    double fontSize_;
};

}  // namespace kavrel
