#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>

namespace kavrel {

/// A round or rounded-square icon button for the floating panels: it takes the first click
/// while another application is in front. Draws the symbols the panels use ("plus", "minus",
/// "stop.fill"); an unknown name draws no symbol.
class PanelIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QString systemImage;
        QString accessibilityLabel;
        QColor backgroundColor = Qt::transparent;
        QColor iconColor = Qt::black;
        double size = 24;
        double cornerRadius = 0;
        bool circular = true;
        std::optional<double> iconPointSize;   ///< absent: 0.42 × size
        QFont::Weight symbolWeight = QFont::Normal;
        std::optional<QColor> glowColor;       ///< absent: no glow
    };

    explicit PanelIconButton(Look look, QWidget* parent = nullptr);

    /// Refreshes everything but the glow (kept as made).
    void setLook(Look look);
    const Look& look() const { return look_; }
    bool hasGlow() const { return madeGlow_.has_value(); }
    double symbolPointSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    std::optional<QColor> madeGlow_;  // the glow is set when made only
};

}  // namespace kavrel
