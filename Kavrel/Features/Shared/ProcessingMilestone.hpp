#pragma once

#include <QWidget>
#include <optional>

class QHBoxLayout;

namespace kavrel {

class KavrelLabel;
class ProcessingIndicator;
class ProcessingStatusCircle;

/// One step of a processing checklist: its status circle, the step's text (followed by running
/// dots while it is the active step) and an optional second line that wraps.
class ProcessingMilestone final : public QWidget {
    Q_OBJECT
public:
    enum class State { done, active, pending };

    ProcessingMilestone(State state, const QString& label, const std::optional<QString>& sub = std::nullopt,
                        QWidget* parent = nullptr);

    State state() const { return state_; }
    void setState(State state);
    KavrelLabel* label() const { return label_; }
    /// The trailing dots; null unless the step is active.
    ProcessingIndicator* indicator() const { return indicator_; }

private:
    void apply();

    State state_;
    ProcessingStatusCircle* circle_;
    KavrelLabel* label_;
    ProcessingIndicator* indicator_ = nullptr;
    QHBoxLayout* line_;
};

}  // namespace kavrel
