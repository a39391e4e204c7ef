#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QString>
#include <QWidget>

class QTextLayout;

namespace kavrel {

/// A plain text whose first part is set in bold ("KPI" in "KPI = kritieke prestatie-indicator"),
/// wrapping onto as many lines as it needs, or on one line cut off with an ellipsis.
class BoldLeadText final : public QWidget {
    Q_OBJECT
public:
    BoldLeadText(const QString& lead, const QString& rest, KavrelTextStyle style, KavrelColor color, bool wraps = true,
                 QWidget* parent = nullptr);

    QString text() const { return lead_ + rest_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wraps_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// Lays the text out in `width` (unbounded for one line) and answers its height.
    double layOut(QTextLayout& layout, double width) const;

    QString lead_;
    QString rest_;
    KavrelTextFormat format_;
    KavrelColor color_;
    bool wraps_;
};

}  // namespace kavrel
