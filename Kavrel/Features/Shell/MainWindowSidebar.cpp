/*
 * Builds the column of wordmark, section rows and footer, and keeps the rows in step with the
 * sections it is given. A click on a row does not mark it here: it calls the callback, and the
 * owner answers with present(), which moves the mark. The list of sections last shown decides
 * whether present() rebuilds the rows or just updates the selection.
 */
#include "Kavrel/Features/Shell/MainWindowSidebar.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/DesignSystem/V7NavRow.hpp"
#include "Kavrel/Features/Shell/MainWindowSections.hpp"
#include "Kavrel/Features/Shell/WorkspaceFooter.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {

namespace {

Lucide iconOf(SidebarSection section) {
    switch (section) {
        case SidebarSection::home: return Lucide::house;
        case SidebarSection::team: return Lucide::users;
        case SidebarSection::settings: return Lucide::settings;
    }
    return Lucide::house;
}

}  // namespace

MainWindowSidebar::MainWindowSidebar(AppModel& model, std::function<void(SidebarSection)> choose, QWidget* parent)
    : QWidget(parent), choose_(std::move(choose)) {
    setObjectName(QStringLiteral("sidebar"));
    // It paints every pixel of its own: what lies under it is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* wordmark = new KavrelLabel(QString(), KavrelTextFormat::inter(22, 650, false, -0.55), KavrelColor::textPrimary);
    wordmark->setObjectName(QStringLiteral("wordmark"));
    wordmark->setRuns({{QStringLiteral("Kavrey"), KavrelColor::textPrimary}, {QStringLiteral("."), KavrelColor::textSignal}});
    // Made without a parent: adding it to the column's layout makes the sidebar its owner.
    auto* wordmarkHolder = new QWidget;
    auto* wordmarkLayout = new QVBoxLayout(wordmarkHolder);
    wordmarkLayout->setContentsMargins(16, 44, 16, 24);
    wordmarkLayout->addWidget(wordmark);
    column->addWidget(wordmarkHolder);

    auto* rowsHolder = new QWidget;
    rows_ = new QVBoxLayout(rowsHolder);
    rows_->setContentsMargins(8, 0, 8, 0);
    rows_->setSpacing(2);
    column->addWidget(rowsHolder);
    // The stretch takes the spare height, which keeps the hairline and footer at the bottom.
    column->addStretch(1);
    column->addWidget(new V7Hairline);
    footer_ = new WorkspaceFooter(model);
    column->addWidget(footer_);
}

void MainWindowSidebar::present(const std::vector<SidebarSection>& sections, SidebarSection selection) {
    // The same list in the same order keeps its rows, so a plain change of selection creates no
    // widgets.
    if (sections != sections_) {
        for (auto& [section, row] : rowBySection_) {
            rows_->removeWidget(row);
            // Deletion waits for the event loop because this can run inside the click of one of
            // these rows. Hiding takes the old row off the screen until then.
            row->hide();
            row->deleteLater();
        }
        rowBySection_.clear();
        sections_ = sections;
        for (const auto section : sections_) {
            auto* row = new V7NavRow(MainWindowSections::title(section), QString(), false, iconOf(section), false,
                                     [this, section] { choose_(section); });
            row->setObjectName(QStringLiteral("navRow-") +
                               QString::fromUtf8(toString(section).data(), qsizetype(toString(section).size())));
            row->setAccessibleName(MainWindowSections::title(section));
            rows_->addWidget(row);
            // A row added to a sidebar on screen would otherwise show only on a later turn.
            if (isVisible()) row->show();
            rowBySection_[section] = row;
        }
    }
    // A selection that is not among the sections leaves every row unmarked.
    for (auto& [section, row] : rowBySection_) row->setSelected(section == selection);
}

V7NavRow* MainWindowSidebar::row(SidebarSection section) const {
    // A lookup with find adds no entry, so asking for a section without a row gives null and
    // leaves the map as it was.
    const auto found = rowBySection_.find(section);
    return found == rowBySection_.end() ? nullptr : found->second;
}

void MainWindowSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The opaque attribute set in the constructor means nothing is painted beneath, so the whole
    // rectangle must be filled.
    painter.fillRect(rect(), KavrelColor::grouped.color());
}

}  // namespace kavrel
