#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QString>
#include <functional>

namespace kavrel {

/// The dashed capsule that opens an inline add field: the add chip after a list of chips, or
/// the add row under a list of rows (a little more space and weight).
class BuilderAddButton final : public KavrelPressable {
    Q_OBJECT
public:
    enum class Form { chip, row };

    BuilderAddButton(Form form, const QString& label, std::function<void()> action, QWidget* parent = nullptr);

    QString label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;

private:
    KavrelTextFormat format() const;
    double gap() const { return form_ == Form::chip ? 5 : 6; }

    Form form_;
    QString label_;
};

}  // namespace kavrel
