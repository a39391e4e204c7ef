#pragma once

#include <QWidget>

namespace kavrel {

class KavrelLoadingDots;

/// The 28-point marker of one step of a processing checklist: delivered (red disc with a white
/// check), done (red check on the base disc), active (loading dots on it) or pending (grey dot).
class ProcessingStatusCircle final : public QWidget {
    Q_OBJECT
public:
    enum class Stand { delivered, done, active, pending };

    explicit ProcessingStatusCircle(Stand stand, QWidget* parent = nullptr);

    Stand stand() const { return stand_; }
    void setStand(Stand stand);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Stand stand_;
    KavrelLoadingDots* dots_;
};

}  // namespace kavrel
