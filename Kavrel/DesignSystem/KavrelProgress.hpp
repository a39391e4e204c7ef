#pragma once

#include <QWidget>
#include <optional>

namespace kavrel {

class KavrelLabel;
class KavrelTween;

/// A thin progress bar with an optional `caption` label above it: a red fill over a
/// `skeletonHi` track, w × value (clamped to 0…1) wide but never under 4 points; value changes
/// animate over 0.2 s. Assistive technology reads the value as whole percents ("42 procent").
class KavrelProgress final : public QWidget {
    Q_OBJECT
public:
    explicit KavrelProgress(double value, const std::optional<QString>& label = std::nullopt, QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);
    /// The value as assistive technology reads it.
    QString accessibilityValue() const;
    /// The fill's width for a value in a bar `width` wide.
    static double fillWidth(double width, double value);

private:
    class Bar;

    double value_;
    Bar* bar_;
};

}  // namespace kavrel
