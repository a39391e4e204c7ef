#pragma once

#include "Kavrel/Features/Shared/ExternalLink.hpp"
#include "KavrelCore/Tips/DashboardTip.hpp"

#include <QWidget>

#include <functional>
#include <vector>

class QTimer;

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelIconButton;
class KavrelSurface;
class TipBodyLabel;

/// One rotating tip with a close button. Closing turns tips off and leaves a notice with an
/// undo button for six seconds; undo turns tips on again.
class DashboardTipCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int undoMilliseconds = 6000;

    DashboardTipCard(AppModel& model, ExternalLinkOpener openLink, int undoMs = undoMilliseconds,
                     QWidget* parent = nullptr);

    /// The tips to pick from and the rotation counter (never negative).
    void setTips(std::vector<DashboardTip> tips, int cursor);
    /// The index of the tip on show: the counter modulo the number of tips.
    static std::size_t tipIndex(int cursor, std::size_t count);

    /// The undo notice is on show (tips off, within six seconds of closing).
    bool showsUndo() const { return showUndo_; }
    /// Something is on show: a tip, or the undo notice.
    bool showsSomething() const;
    /// Told when the card starts or stops showing the tip or the undo notice.
    std::function<void()> onStateChanged;

    TipBodyLabel* body() const { return body_; }
    KavrelIconButton* closeButton() const { return close_; }
    KavrelButton* undoButton() const { return undo_; }
    QTimer* undoTimer() const { return undoTimer_; }

    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void closeTip();
    void undoClose();

    AppModel& model_;
    std::vector<DashboardTip> tips_;
    int cursor_ = 0;
    bool showUndo_ = false;
    bool tipShown_ = false;
    bool noticeShown_ = false;
    KavrelSurface* card_;
    KavrelSurface* notice_;
    TipBodyLabel* body_;
    KavrelIconButton* close_;
    KavrelButton* undo_;
    QTimer* undoTimer_;
};

}  // namespace kavrel
