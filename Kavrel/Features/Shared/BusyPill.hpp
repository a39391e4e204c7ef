#pragma once

#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QWidget>

class QHBoxLayout;

namespace kavrel {

/// The "busy" pill beside a processing title: a short caption on the card colour. The processing
/// screen floats it as a shadowed capsule; the dashboard's card sets it flat with small corners.
class BusyPill final : public QWidget {
    Q_OBJECT  // found among a card's children by type
public:
    enum class Look { floating, flat };

    BusyPill(const QString& text, Look look, QWidget* parent = nullptr);

    /// The title of a processing card followed by this pill, as one row.
    static QHBoxLayout* headerRow(const QString& title, const QString& pillText, Look look);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Look look_;
    KavrelTextFormat format_;
};

}  // namespace kavrel
