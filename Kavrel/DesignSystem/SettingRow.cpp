#include "Kavrel/DesignSystem/SettingRow.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel {

namespace {
constexpr int kSettingRowLeastHeight = 52;
}

SettingRow::SettingRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent), title_(new KavrelLabel(title, KavrelTextStyle::body, KavrelColor::textPrimary)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_->setWrapping(true);
    texts->addWidget(title_);
    if (subtitle) {
        subtitle_ = new KavrelLabel(*subtitle, KavrelTextStyle::subtext, KavrelColor::textSecondary);
        subtitle_->setWrapping(true);
        texts->addWidget(subtitle_);
    }
    row->addLayout(texts, 1);
    row->addSpacing(16);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
    setMinimumHeight(kSettingRowLeastHeight);
}

void SettingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() == event->oldSize().width() || fitPending_) return;
    // Set after the layout pass that sized the row: a minimum set within it resizes the row
    // while its own layout is still placing the old size.
    fitPending_ = true;
    QMetaObject::invokeMethod(this, [this] { fitHeightToWidth(); }, Qt::QueuedConnection);
}

void SettingRow::fitHeightToWidth() {
    fitPending_ = false;
    // Containers that size their content by size hint (a top-aligned card, a plain holder whose
    // hint is the height at its natural width) never ask for the height at the row's own width.
    // An explicit minimum is what every layout keeps to, so wrapped lines are not cut off.
    const int needed = std::max(kSettingRowLeastHeight, layout()->totalHeightForWidth(width()));
    if (needed != minimumHeight()) setMinimumHeight(needed);
}

}  // namespace kavrel
