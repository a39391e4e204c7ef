/*
 * Shows the wait after a recording as a title, a status card with milestones and a preview card of
 * placeholder rows. Two model signals drive it: a phase change moves the current milestone and may
 * be announced, while a profile change touches only the user's own row. The whole state shown
 * comes from whether the recorder is still stopping and from the profile's name. The cards are
 * built first, since the refresh methods use the widgets made there without checking them.
 */
#include "Kavrel/Features/Recording/ProcessingView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelA11y.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelScreenEnter.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/DesignSystem/V7Screen.hpp"
#include "Kavrel/DesignSystem/V7Square.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Shared/BusyPill.hpp"
#include "Kavrel/Features/Shared/ProcessingMilestone.hpp"
#include "Kavrel/Features/Shared/ProcessingMilestoneList.hpp"
#include "Kavrel/Features/Shared/ProcessingRunner.hpp"
#include "Kavrel/Features/Recording/ShimmerBlock.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {
namespace {

// Stands in for one person: a 36-point square and a bar of the given width. With 12 above and
// below, the row is 60 high.
QWidget* placeholderRow(double width) {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);
    layout->addWidget(new ShimmerBlock(36, 36));
    layout->addWidget(new ShimmerBlock(width, 14));
    layout->addStretch(1);
    return row;
}

}  // namespace

// isStopping() reads model_, so model_ has to be initialised before wasStopping_.
ProcessingView::ProcessingView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), wasStopping_(isStopping()) {
    setObjectName(QStringLiteral("processingView"));

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = new V7Title(copy("record.processing_title"), QStringLiteral("."), std::nullopt, 28, true, 20);
    auto* status = buildStatusCard();
    auto* preview = buildPreviewCard();
    column->addWidget(title);
    column->addWidget(status);
    column->addSpacing(16);
    column->addWidget(preview);
    // The entrances are made in the not-entered state; showEvent() sets them off once the view is
    // on screen.
    entrances_ = {kavrelScreenEnter(title, false, 0), kavrelScreenEnter(status, false, 1),
                  kavrelScreenEnter(preview, false, 2)};

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new V7Screen(448, false, content, nullptr));

    // Sets the first milestone without an announcement, and needs the list that buildStatusCard()
    // made.
    refresh();
    connect(&model_, &AppModel::profileChanged, this, [this] { refreshOwnRow(); });
    connect(&model_, &AppModel::phaseChanged, this, [this] {
        // Compared with the value from the previous signal. Leaving the stopping phase announces
        // the second line once; a further phase change that leaves the answer the same is silent.
        const bool stopping = isStopping();
        refresh();
        // Only a change while on screen is announced, not the first look.
        if (stopping != wasStopping_) KavrelA11y::meld(actieveMijlpaal());
        wasStopping_ = stopping;
    });
}

void ProcessingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (KavrelScreenEnter* entrance : entrances_) entrance->setEntered(true);
}

ProcessingMilestone* ProcessingView::milestone(int index) const { return milestones_->milestone(index); }

bool ProcessingView::isStopping() const { return model_.phase() == RecordingPhase::stoppingNativeRecorder; }

// Has to agree with refresh(): the first line goes with step 0, the second with step 1.
QString ProcessingView::actieveMijlpaal() const {
    return isStopping() ? copy("record.processing_line_1") : copy("record.processing_line_2");
}

void ProcessingView::refresh() {
    // The third step never runs here: the flow moves on to speaker review instead.
    milestones_->setCurrentStep(isStopping() ? 0 : 1);
}

// Gives an empty string for a missing profile, a missing name or a name of spaces alone. Trimming
// serves only this test; the name itself is returned unchanged.
QString ProcessingView::ownName() const {
    const auto& profile = model_.profile();
    if (!profile || !profile->fullName) return QString();
    const QString name = QString::fromStdString(*profile->fullName);
    return name.trimmed().isEmpty() ? QString() : name;
}

void ProcessingView::refreshOwnRow() {
    const QString name = ownName();
    // Visibility is set before the early return below, so the first call hides the row even when
    // there is no name to draw.
    ownRow_->setVisible(!name.isEmpty());
    ownHairline_->setVisible(!name.isEmpty());
    // Other profile changes stop here and leave the label and badge as they are.
    if (name == shownName_) return;
    shownName_ = name;
    ownName_->setRuns({{name, KavrelColor::textPrimary}, {copy("mac.you_suffix"), KavrelColor::textSecondary}});
    // The badge draws the first character of the whole name.
    if (ownBadge_) LayoutContent::discard(ownBadge_);
    // The badge takes its name at construction, so a new name means a new badge, put back at index
    // 0 before the label. The old one is discarded first so the row holds just one.
    ownBadge_ = new V7Square(V7Square::Style::filled, 36, name);
    ownBadge_->setObjectName(QStringLiteral("processingOwnBadge"));
    ownLine_->insertWidget(0, ownBadge_);
}

QWidget* ProcessingView::buildStatusCard() {
    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 24, std::nullopt, std::nullopt});
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    stack->addLayout(BusyPill::headerRow(copy("record.processing_active_title"), copy("dashboard.activity_busy"),
                                         BusyPill::Look::floating));
    stack->addWidget(new ProcessingRunner(5));
    // The order matters: refresh() picks the current step by its index in this list.
    milestones_ = new ProcessingMilestoneList(
        {copy("record.processing_line_1"), copy("record.processing_line_2"), copy("record.processing_line_3")}, 16);
    stack->addWidget(milestones_);
    return card;
}

QWidget* ProcessingView::buildPreviewCard() {
    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt});
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(20, 0, 20, 0);
    stack->setSpacing(0);

    // The user's own row waits for a name: the profile may arrive while the screen shows.
    ownRow_ = new QWidget();
    ownRow_->setObjectName(QStringLiteral("processingOwnRow"));
    ownLine_ = new QHBoxLayout(ownRow_);
    ownLine_->setContentsMargins(0, 12, 0, 12);
    ownLine_->setSpacing(12);
    ownName_ = new KavrelLabel(QString(), KavrelTextFormat::inter(15, 600), KavrelColor::textPrimary);
    ownLine_->addWidget(ownName_, 1);
    stack->addWidget(ownRow_);
    // This line belongs to the user's own row and is hidden with it, so the card does not open
    // with a stray line.
    ownHairline_ = new V7Hairline();
    stack->addWidget(ownHairline_);
    // Comes after the row, its layout, the label and the hairline exist, because it uses all four.
    refreshOwnRow();
    const double widths[3] = {180, 130, 156};
    for (int i = 0; i < 3; ++i) {
        stack->addWidget(placeholderRow(widths[i]));
        // Lines go only between the placeholders: three rows, two lines, none at the card's bottom
        // edge.
        if (i < 2) stack->addWidget(new V7Hairline());
    }
    return card;
}

}  // namespace kavrel
