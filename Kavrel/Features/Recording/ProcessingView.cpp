#include "Kavrel/Features/Recording/ProcessingView.hpp"

#include "Kavrel/App/AppModel.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelA11y.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelScreenEnter.hpp"
#include "Kavrel/DesignSystem/KavrelShadowCaster.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/DesignSystem/V7Screen.hpp"
#include "Kavrel/DesignSystem/V7Square.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Recording/ProcessingMilestone.hpp"
#include "Kavrel/Features/Recording/ProcessingRunner.hpp"
#include "Kavrel/Features/Recording/ShimmerBlock.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace kavrel {
namespace {

QString copy(std::string_view key) { return KavrelCopy::shared().text(key); }

// "Bezig": the busy pill of the status card.
class BusyPill final : public QWidget {
public:
    explicit BusyPill(const QString& text) : text_(text) {
        format_ = KavrelTextFormat::of(KavrelTextStyle::caption).withWeight(600);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text);
        new KavrelShadowCaster(this, KavrelShadow::e1, [](const QRectF& r) { return KavrelShapes::capsule(r); });
    }
    QSize sizeHint() const override {
        return QSize(int(std::ceil(KavrelTextPainter::width(text_, format_) + 20)),
                     int(std::ceil(KavrelTextPainter::lineHeight(format_) + 8)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(KavrelShapes::capsule(rect()), KavrelColor::card.color());
        KavrelTextPainter::drawLine(painter, QRectF(rect()).adjusted(10, 0, -10, 0), text_, format_,
                                    KavrelColor::textPrimary.color(), Qt::AlignHCenter);
    }

private:
    QString text_;
    KavrelTextFormat format_;
};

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
    entrances_ = {kavrelScreenEnter(title, false, 0), kavrelScreenEnter(status, false, 1),
                  kavrelScreenEnter(preview, false, 2)};

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new V7Screen(448, false, content, nullptr));

    refresh();
    connect(&model_, &AppModel::phaseChanged, this, [this] {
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

bool ProcessingView::isStopping() const { return model_.phase() == RecordingPhase::stoppingNativeRecorder; }

QString ProcessingView::actieveMijlpaal() const {
    return isStopping() ? copy("record.processing_line_1") : copy("record.processing_line_2");
}

void ProcessingView::refresh() {
    using State = ProcessingMilestone::State;
    const bool stopping = isStopping();
    milestones_[0]->setState(stopping ? State::active : State::done);
    milestones_[1]->setState(stopping ? State::pending : State::active);
    milestones_[2]->setState(State::pending);
}

QWidget* ProcessingView::buildStatusCard() {
    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 24, std::nullopt, std::nullopt});
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(new KavrelLabel(copy("record.processing_active_title"),
                                      KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                      KavrelColor::textPrimary),
                      1);
    header->addWidget(new BusyPill(copy("dashboard.activity_busy")));
    stack->addLayout(header);
    stack->addWidget(new ProcessingRunner(5));

    auto* steps = new QVBoxLayout();
    steps->setSpacing(16);
    const std::string_view keys[3] = {"record.processing_line_1", "record.processing_line_2",
                                      "record.processing_line_3"};
    for (int i = 0; i < 3; ++i) {
        milestones_[i] = new ProcessingMilestone(ProcessingMilestone::State::pending, copy(keys[i]));
        milestones_[i]->setObjectName(QStringLiteral("milestone%1").arg(i + 1));
        steps->addWidget(milestones_[i]);
    }
    stack->addLayout(steps);
    return card;
}

QWidget* ProcessingView::buildPreviewCard() {
    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt});
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(20, 0, 20, 0);
    stack->setSpacing(0);

    const auto& profile = model_.profile();
    if (profile && profile->fullName && !profile->fullName->empty()) {
        const QString name = QString::fromStdString(*profile->fullName);
        ownRow_ = new QWidget();
        ownRow_->setObjectName(QStringLiteral("processingOwnRow"));
        auto* row = new QHBoxLayout(ownRow_);
        row->setContentsMargins(0, 12, 0, 12);
        row->setSpacing(12);
        row->addWidget(new V7Square(V7Square::Style::filled, 36, name));
        auto* label = new KavrelLabel(QString(), KavrelTextFormat::inter(15, 600), KavrelColor::textPrimary);
        label->setRuns({{name, KavrelColor::textPrimary}, {copy("mac.you_suffix"), KavrelColor::textSecondary}});
        row->addWidget(label, 1);
        stack->addWidget(ownRow_);
        stack->addWidget(new V7Hairline());
    }
    const double widths[3] = {180, 130, 156};
    for (int i = 0; i < 3; ++i) {
        stack->addWidget(placeholderRow(widths[i]));
        if (i < 2) stack->addWidget(new V7Hairline());
    }
    return card;
}

}  // namespace kavrel
