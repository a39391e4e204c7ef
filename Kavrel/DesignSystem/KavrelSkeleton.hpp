#pragma once

#include <QWidget>
#include <optional>

namespace kavrel {

/// A loading placeholder of a fixed shape in `skeletonHi`, without animation, hidden from
/// assistive technology: a 12-point line, a 20-point title, a circle or a 96-point block.
class KavrelSkeleton final : public QWidget {
    Q_OBJECT
public:
    enum class Variant { line, title, circle, block };

    KavrelSkeleton(Variant variant, std::optional<double> width = std::nullopt, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Variant variant_;
    std::optional<double> width_;
};

}  // namespace kavrel
