/*
 * Shows groups of answers as rows and remembers the index of the chosen one. A row does not change
 * its own look: its action stores the index and rebuilds the whole content, which reads the
 * selection again. The scroll position is carried across each rebuild.
 */
#include "Kavrel/Features/Onboarding/OnboardingChoiceList.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelListGroup.hpp"
#include "Kavrel/DesignSystem/KavrelListRow.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"

#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel {

OnboardingChoiceList::OnboardingChoiceList(std::vector<Group> groups, QWidget* parent)
    : KavrelScrollArea(parent), groups_(std::move(groups)) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMaximumHeight(maximumListHeight);
    rebuild();
}

// Content 620 high gives a hint of 400, content 250 high gives 250.
QSize OnboardingChoiceList::sizeHint() const {
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return {content.width(), std::min(content.height(), maximumListHeight)};
}

void OnboardingChoiceList::rebuild() {
    // Read before the old content is taken out, since the bar belongs to the area and its range
    // follows the content.
    const int scrolled = verticalScrollBar()->value();
    // The old rows may be in the middle of their own click: they go later, not now.
    if (QWidget* old = takeWidget()) old->deleteLater();

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(16);
    KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
    eyebrow.upperCase = true;
    // Runs on across the groups: after a first group of three answers, the second group starts at
    // 3. Callers can therefore map selected() to a flat list.
    int index = 0;
    for (const Group& group : groups_) {
        auto* block = new QWidget;
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(0);
        if (group.category) {
            blockColumn->addWidget(new KavrelLabel(*group.category, eyebrow, KavrelColor::textSecondary));
            blockColumn->addSpacing(8);
        }
        auto* list = new KavrelListGroup;
        bool first = true;
        for (const Choice& choice : group.choices) {
            if (!first) list->addRow(new V7Hairline);
            first = false;
            // A copy for this row, as index has moved on by the time the action runs.
            const int mine = index++;
            auto* row = new KavrelListRow({.title = choice.title,
                                           .subtitle = choice.subtitle,
                                           .selected = selected_ == mine,
                                           .action = [this, mine] {
                                               // A click on the chosen row changes nothing, so a
                                               // selection is never cleared. Before the first
                                               // choice selected_ is empty and equals no index.
                                               if (selected_ == mine) return;
                                               selected_ = mine;
                                               rebuild();
                                           }});
            row->setObjectName(QStringLiteral("choice-%1").arg(mine));
            list->addRow(row);
        }
        blockColumn->addWidget(list);
        column->addWidget(block);
    }
    column->addStretch(1);
    setContent(content);
    // Puts the earlier position back so that choosing a lower answer need not lose the user's
    // place; the bar limits the value to its current range.
    verticalScrollBar()->setValue(scrolled);
}

}  // namespace kavrel
