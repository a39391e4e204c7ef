#pragma once

#include "Kavrel/Features/Recording/RecordingFlowRow.hpp"

#include <QPointer>
#include <QWidget>

namespace kavrel {

class AppModel;

/// The recording flow over the main window's content: exactly one screen for the phase the
/// model mirrors, built when the phase enters that screen's row and kept while the phase moves
/// within it. It shows itself while the phase presents the flow and hides otherwise, and covers
/// its parent whole.
class RecordingFlowOverlay final : public QWidget {
    Q_OBJECT
public:
    explicit RecordingFlowOverlay(AppModel& model, QWidget* parent);

    RecordingFlowRow currentRow() const { return row_; }
    /// The screen shown now; null for the rows without one.
    QWidget* currentScreen() const { return screen_; }
    /// The stop confirmation over the record screen; null outside its row.
    QWidget* stopConfirmation() const { return stopConfirm_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void phaseChanged();
    void show(RecordingFlowRow row);
    QWidget* build(RecordingFlowRow row);

    AppModel& model_;
    RecordingFlowRow row_ = RecordingFlowRow::none;
    QPointer<QWidget> screen_;
    QPointer<QWidget> stopConfirm_;
};

}  // namespace kavrel
