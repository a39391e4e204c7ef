/*
 * Builds a scrollable list of report templates and passes the user's pick to the recording
 * coordinator. The rows are made once, in the constructor: an automatic choice without an id, then
 * up to three sections. A click stores the id in the coordinator and the section here, marks the
 * rows again and then tells the owner. The section is needed because one template can appear under
 * more than one heading, where the id alone would mark several rows.
 */
#include "Kavrel/Features/Recording/TemplateChooserList.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/Recording/TemplateRowButton.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Templates/TemplateChooserSections.hpp"
#include "KavrelCore/Templates/TemplateRecentsStore.hpp"

#include <QVBoxLayout>

namespace kavrel {
namespace {

KavrelLabel* sectionHeading(const QString& text) {
    KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
    eyebrow.upperCase = true;
    auto* label = new KavrelLabel(text, eyebrow, KavrelColor::textSecondary);
    return label;
}

// Keeps a missing description apart from an empty one, which is passed on as an empty text.
std::optional<QString> descriptionOf(const PromptTemplate& item) {
    if (!item.description) return std::nullopt;
    return QString::fromStdString(*item.description);
}

}  // namespace

// The recents store may be null, which simply leaves the recent templates empty. The coordinator
// may not: it is used without a check as soon as the rows are marked.
TemplateChooserList::TemplateChooserList(std::shared_ptr<RecordingCoordinator> coordinator,
                                         std::shared_ptr<TemplateRecentsStore> recents,
                                         std::vector<PromptTemplate> templates,
                                         std::optional<std::string> openSelectionId, std::function<void()> onChosen,
                                         QWidget* parent)
    : KavrelScrollArea(parent), coordinator_(std::move(coordinator)), onChosen_(std::move(onChosen)) {
    setObjectName(QStringLiteral("templateChooser"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMaximumHeight(380);

    const auto recentTemplates =
        recents ? recents->recents(templates, TemplateRecentsStore::maxVisible) : std::vector<PromptTemplate>{};
    const auto sections = TemplateChooserSections::build(templates, recentTemplates, openSelectionId);

    auto* content = new QWidget();
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The click handler copies the id and the section, because the parameters are gone by the time
    // a row is clicked. The row is also kept in rows_ so that refreshSelection() can reach it.
    auto addRow = [this, stack](std::optional<std::string> id, const QString& name, std::optional<QString> subtitle,
                                bool recommended, std::optional<TemplateKiesSectie> sectie) {
        auto* row = new TemplateRowButton(id, name, subtitle, recommended, sectie);
        row->setObjectName(QStringLiteral("templateRow"));
        connect(row, &QAbstractButton::clicked, this, [this, id, sectie] { choose(id, sectie); });
        rows_.push_back(row);
        stack->addWidget(row);
    };
    auto addSection = [&](const QString& heading, const std::vector<PromptTemplate>& items, TemplateKiesSectie sectie) {
        // An empty section adds neither a heading nor its spacing.
        if (items.empty()) return;
        stack->addSpacing(16);
        stack->addWidget(sectionHeading(heading));
        stack->addSpacing(4);
        for (const PromptTemplate& item : items)
            addRow(item.id, QString::fromStdString(item.name), descriptionOf(item), false, sectie);
    };

    // This row has no id and is there even without templates, so the user can always go back to
    // the automatic choice.
    addRow(std::nullopt, KavrelCopy::shared().text("record.report_settings_subtitle"),
           KavrelCopy::shared().text("record.template_auto_desc"), true, std::nullopt);
    addSection(KavrelCopy::shared().text("record.template_recent_label"), sections.recents, TemplateKiesSectie::recent);
    addSection(KavrelCopy::shared().text("record.template_scope_organization"), sections.organization,
               TemplateKiesSectie::organisatie);
    addSection(KavrelCopy::shared().text("record.template_scope_all"), sections.system, TemplateKiesSectie::systeem);
    if (sections.recents.empty() && sections.organization.empty() && sections.system.empty()) {
        stack->addSpacing(16);
        auto* none = new KavrelLabel(KavrelCopy::shared().text("record.template_none_available"),
                                     KavrelTextStyle::subtext, KavrelColor::textSecondary);
        none->setObjectName(QStringLiteral("templateNoneAvailable"));
        none->setWrapping(true);
        stack->addWidget(none);
    }
    // Takes up spare height, so the rows stay together at the top.
    stack->addStretch(1);
    setContent(content);
    refreshSelection();
}

// Two missing ids match, which marks the automatic row. Otherwise the ids must be equal, and once
// a section was picked that must match too: a template listed under recent and organisation is
// marked twice before a pick, and only under recent after a click there.
bool TemplateChooserList::isSelected(const std::optional<std::string>& id, const std::optional<std::string>& current,
                                     const std::optional<TemplateKiesSectie>& sectie,
                                     const std::optional<TemplateKiesSectie>& pickSectie) {
    if (!id && !current) return true;
    if (!id || !current || *id != *current) return false;
    return !pickSectie || *pickSectie == sectie;
}

// The id and the section are stored first because refreshSelection() reads both. The callback is
// optional and runs last, when the list is already up to date.
void TemplateChooserList::choose(const std::optional<std::string>& id, std::optional<TemplateKiesSectie> sectie) {
    coordinator_->setSelectedTemplateId(id);
    pickSectie_ = sectie;
    refreshSelection();
    if (onChosen_) onChosen_();
}

void TemplateChooserList::refreshSelection() {
    const auto current = coordinator_->selectedTemplateId();
    for (TemplateRowButton* row : rows_)
        row->setChosen(isSelected(row->templateId(), current, row->sectie(), pickSectie_));
}

// Asks for the height of the content up to the same 380 limit as the maximum height: 200 stays
// 200, 500 becomes 380. The rest is reached by scrolling.
QSize TemplateChooserList::sizeHint() const {
    const QSize content = widget() ? widget()->sizeHint() : QSize(0, 0);
    return QSize(content.width(), std::min(content.height(), 380));
}

}  // namespace kavrel
