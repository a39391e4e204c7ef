#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

namespace kavrel {

class V7Chip;

/// Suggestion chips in wrapping rows, 8 points apart; a tap reports the chip's label. Without
/// labels it takes no room.
class FlowChips final : public QWidget {
    Q_OBJECT
public:
    FlowChips(const QStringList& labels, std::function<void(const QString&)> action, QWidget* parent = nullptr);

    const QStringList& labels() const { return labels_; }
    /// The chip showing `label`; null when there is none.
    V7Chip* chip(const QString& label) const;

private:
    QStringList labels_;
};

}  // namespace kavrel
