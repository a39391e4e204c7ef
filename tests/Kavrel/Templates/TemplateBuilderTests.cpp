/*
 * Opens the template builder sheet over a scripted service, works it as a user would and compares
 * three views of the same data: the sheet's config, the widgets on screen and the preview. The
 * fixture presents the sheet through the router, and its callbacks record notes and count closes.
 * Most checks process the pending events after an action, because rows and chips may be placed or
 * removed on the next turn. Saves are answered by the script, so a test queues a failure or a hold
 * before it starts the save. Several tests pass through a table of cases on one open sheet, so
 * each case starts from what the one before it left.
 */
#include "tests/Kavrel/Templates/TemplatesFixture.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/Features/Templates/BoldLeadText.hpp"
#include "Kavrel/Features/Templates/CheckSquare.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Templates/BuilderChip.hpp"
#include "Kavrel/Features/Templates/BuilderSectionsBlock.hpp"
#include "Kavrel/Features/Templates/SectionRow.hpp"
#include "Kavrel/Features/Templates/TemplateBuilderForm.hpp"
#include "Kavrel/Features/Templates/TemplateBuilderSheet.hpp"
#include "Kavrel/Features/Templates/TemplatePreviewPane.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QDragEnterEvent>
#include <QLayout>
#include <QPointer>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

using namespace kavrel;
using namespace kavrel::test;

namespace {

// Keeps the order of the config and any repeated ids, so comparing two results checks both order
// and number.
std::vector<std::string> sectionIds(const TemplateBuilderConfig& config) {
    std::vector<std::string> ids;
    for (const auto& section : config.sections) ids.push_back(section.id);
    return ids;
}

/// A drag of `data` entering, moving over and dropping on `target`, as the platform sends it.
bool dropData(QWidget* target, const QMimeData& data) {
    // Both events are aimed at the middle of the target. The result is the accepted flag that the
    // target leaves on the drop event, which is how a refused drop is told from one that was
    // taken.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

/// The same with plain text only (none: no text at all), as from another application.
bool dropText(QWidget* target, const std::optional<QString>& text) {
    // Without a value the data carries no text format at all, which is a different case for the
    // receiver from an empty text.
    QMimeData data;
    if (text) data.setText(*text);
    return dropData(target, data);
}

/// The widgets of `layout`, in their order on screen.
std::vector<QWidget*> laidOut(QLayout* layout) {
    // Spacers and nested layouts have no widget and are skipped, so an index in the result can
    // differ from the index in the layout.
    std::vector<QWidget*> widgets;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget()) widgets.push_back(widget);
    return widgets;
}

}  // namespace

// Adds to the shared screens fixture what the builder needs: opening a sheet, finding its parts by
// object name and filling its add fields.
class TemplateBuilder : public TemplatesScreens {
protected:
    // Filled by the callbacks handed to the sheet in `open`. They tell a test whether a save
    // reported a note and how often the sheet asked to be closed.
    std::vector<QString> notes;
    int closes = 0;

    TemplateBuilderSheet* open(std::optional<PromptTemplate> existing = std::nullopt, std::vector<SubTeam> groups = {}) {
        // Set from inside the factory through a reference to this local, so the router has to run
        // the factory before `open` returns. If it did not, the result would stay null.
        TemplateBuilderSheet* made = nullptr;
        router.present([this, existing, groups, &made](QWidget* parent) {
            return made = new TemplateBuilderSheet(
                service, existing, std::string("org-1"), groups, [this](const QString& note) { notes.push_back(note); },
                [this] {
                    // The test does here what the owner of a sheet has to do: the sheet asks to be
                    // closed, and the router then takes it away. A sheet that stays open leaves
                    // the counter at zero.
                    ++closes;
                    router.dismiss();
                },
                parent);
        });
        window->show();
        QApplication::processEvents();
        return made;
    }

    // Finds one row by its object name. With repeated ids several rows share that name, so the
    // test for repeated ids goes by position instead.
    static SectionRow* sectionRow(TemplateBuilderSheet* sheet, const std::string& id) {
        return sheet->findChild<SectionRow*>(QStringLiteral("section-") + QString::fromStdString(id));
    }
    /// The section rows as the user sees them, top to bottom.
    static std::vector<std::string> shownSectionOrder(TemplateBuilderSheet* sheet) {
        QApplication::processEvents();  // the layout places moved rows on its next turn
        std::vector<std::pair<int, std::string>> rows;
        for (const SectionRow* row : sheet->findChildren<SectionRow*>()) {
            // Asks for visibility relative to the sheet, so rows hidden inside it are left out
            // even if the window itself is not showing. The height is measured in the sheet's
            // coordinates, which makes rows comparable whatever their parents are.
            if (row->isVisibleTo(sheet)) rows.emplace_back(row->mapTo(sheet, QPoint(0, 0)).y(), row->sectionId());
        }
        // Sorts by vertical position. Rows at the same height would fall back on their ids, so the
        // result is the same on each run.
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> ids;
        for (const auto& [y, id] : rows) ids.push_back(id);
        return ids;
    }
    static BuilderChip* chip(TemplateBuilderSheet* sheet, const QString& name) {
        return sheet->findChild<BuilderChip*>(name);
    }
    static QWidget* widget(TemplateBuilderSheet* sheet, const char* name) {
        return sheet->findChild<QWidget*>(QString::fromLatin1(name));
    }
    // Turns a missing message into an empty text. Tests that need to know there is no message at
    // all ask `validationError` itself.
    static QString message(TemplateBuilderSheet* sheet) { return sheet->validationError().value_or(QString()); }
    // Opens the add field of the given kind and sets its text without adding anything: the caller
    // commits it or presses a key. The row's name holds the number of the kind, so the kind
    // `term`, number 3, is found as `inlineAdd-3`.
    void typeInto(TemplateBuilderSheet* sheet, TemplateBuilderForm::AddKind kind, const QString& value) {
        sheet->form()->beginAdd(kind);
        auto* row = widget(sheet, ("inlineAdd-" + std::to_string(int(kind))).c_str());
        auto* field = row->findChild<KavrelTextField*>();
        field->setText(value);
    }
};

TEST_F(TemplateBuilder, ANewTemplateNeedsANameBeforeAnythingIsSent) {
    auto* sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->host()->options().title, text("mac.tpl_new"));
    EXPECT_TRUE(sheet->config().templateName.empty());
    // Saving goes through the real button. The message has to appear without waiting, and the
    // empty record shows that the check happens before the service is called.
    QTest::mouseClick(widget(sheet, "builderSave"), Qt::LeftButton);
    EXPECT_EQ(message(sheet), QStringLiteral("Geef het sjabloon een naam."));
    EXPECT_TRUE(service->saves().empty());
    renderScreens(*window, QStringLiteral("templates"), QStringLiteral("builder-new"));
}

TEST_F(TemplateBuilder, SaveNamesTheFirstProblemInOrder) {
    struct Case {
        const char* name;
        std::function<void(TemplateBuilderConfig&)> spoil;
        const char* expected;
    };
    // Each entry spoils a valid default config in one respect. The entry without goals switches
    // the sections off as well and still expects the message about goals, which fixes the order:
    // goals are checked before sections.
    const Case cases[] = {
        {"spaces only", [](TemplateBuilderConfig& c) { c.templateName = " \t\n "; }, "Geef het sjabloon een naam."},
        {"no type", [](TemplateBuilderConfig& c) { c.selectedTypeId = "weg"; }, "Kies een gesprekstype."},
        {"no goal",
         [](TemplateBuilderConfig& c) {
             for (auto& g : c.goals) g.on = false;
             for (auto& s : c.sections) s.on = false;
         },
         "Kies minimaal een doel."},
        {"no section", [](TemplateBuilderConfig& c) { for (auto& s : c.sections) s.on = false; }, "Kies minimaal een sectie."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = templateOf("t1", "Bestaand", TemplateScope::organization);
        auto config = TemplateBuilderConfig::makeDefault("Bestaand", TemplateScope::organization, std::nullopt);
        c.spoil(config);
        item.builderConfig = config;
        auto* sheet = open(item);
        EXPECT_EQ(sheet->host()->options().title, text("mac.tb_edit_title"));
        sheet->save();
        EXPECT_EQ(message(sheet), QString::fromUtf8(c.expected));
        // The sheet is closed before the next case opens its own, so that a message left by one
        // case cannot be read as the result of another.
        router.dismiss();
        QApplication::processEvents();
    }
    EXPECT_TRUE(service->saves().empty());
}

TEST_F(TemplateBuilder, OwnTypesAndGoalsComeAndGo) {
    auto* sheet = open();
    using Kind = TemplateBuilderForm::AddKind;

    // A typed goal is lost when the type field opens.
    typeInto(sheet, Kind::goal, QStringLiteral("Verloren"));
    // The spaces and the tab around the word are there to be trimmed: the label stored below is
    // plain `Intake`.
    typeInto(sheet, Kind::type, QStringLiteral("  Intake\t"));
    EXPECT_EQ(sheet->form()->openAddKind(), std::optional(Kind::type));
    sheet->form()->commitAdd();
    EXPECT_EQ(sheet->form()->openAddKind(), std::nullopt);
    const auto& types = sheet->config().conversationTypes;
    ASSERT_EQ(types.back().label, "Intake");
    // The id is copied, as the entry it comes from is removed further down.
    const std::string ownType = types.back().id;
    EXPECT_EQ(sheet->config().selectedTypeId, ownType);
    EXPECT_TRUE(std::none_of(sheet->config().goals.begin(), sheet->config().goals.end(),
                             [](const auto& g) { return g.label == "Verloren"; }));

    // Removing the selected own type selects the first one left.
    auto* own = chip(sheet, QStringLiteral("type-") + QString::fromStdString(ownType));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->removeButton(), nullptr);
    QTest::mouseClick(own->removeButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(sheet->config().selectedTypeId, sheet->config().conversationTypes.front().id);

    // An own goal starts on and can be removed even as the last goal; its x does not toggle it.
    typeInto(sheet, Kind::goal, QStringLiteral("Besluiten"));
    sheet->form()->commitAdd();
    // A copy, not a reference: the goal is removed below and its id is still compared after that.
    const auto goal = sheet->config().goals.back();
    EXPECT_TRUE(goal.on);
    auto* goalChip = chip(sheet, QStringLiteral("goal-") + QString::fromStdString(goal.id));
    ASSERT_NE(goalChip, nullptr);
    // Clicks near the left end of the chip, away from its remove button, so that this is a toggle.
    // The goal started on and is therefore off afterwards.
    QTest::mouseClick(goalChip, Qt::LeftButton, {}, QPoint(8, goalChip->height() / 2));
    QApplication::processEvents();
    EXPECT_FALSE(sheet->config().goals.back().on);
    // The chip is looked up again after the toggle, so the next click does not depend on the
    // pointer from before it.
    goalChip = chip(sheet, QStringLiteral("goal-") + QString::fromStdString(goal.id));
    QTest::mouseClick(goalChip->removeButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_NE(sheet->config().goals.back().id, goal.id);

    // An empty value adds nothing and closes the field without a message.
    typeInto(sheet, Kind::section, QStringLiteral(" \t "));
    // Counted while the field is open and before it is committed, so any section made from the
    // blank text would show as one more.
    const auto before = sheet->config().sections.size();
    sheet->form()->commitAdd();
    EXPECT_EQ(sheet->config().sections.size(), before);
    EXPECT_EQ(sheet->form()->openAddKind(), std::nullopt);
    EXPECT_EQ(sheet->validationError(), std::nullopt);
}

TEST_F(TemplateBuilder, TermsParseAndIdlessTermsAreRemovedOneByOne) {
    auto item = templateOf("t1", "Met begrippen", TemplateScope::organization);
    auto config = TemplateBuilderConfig::makeDefault("Met begrippen", TemplateScope::organization, std::nullopt);
    // None of the three has an id, and the second has no abbreviation either. The sheet has to
    // give each an id of its own on opening, as the chips are named by it and removal goes by it.
    config.terms = {{std::nullopt, "KPI", "kritieke prestatie-indicator"},
                    {std::nullopt, std::nullopt, "zonder afkorting"},
                    {std::nullopt, "OKR", "doelen en resultaten"}};
    item.builderConfig = config;
    auto* sheet = open(item);

    const auto& terms = sheet->config().terms;
    ASSERT_EQ(terms.size(), 3u);
    // A set drops duplicates, so three entries at the end mean three different ids.
    std::set<std::string> ids;
    for (const auto& term : terms) {
        ASSERT_TRUE(term.id.has_value());
        ids.insert(*term.id);
    }
    EXPECT_EQ(ids.size(), 3u);
    // A term without an abbreviation is shown in the preview under the word `term`, while the
    // config keeps the field empty.
    EXPECT_EQ(sheet->preview()->shown().terms[1].afk, "term");

    // Removing the middle chip leaves the other two.
    auto* middle = sheet->findChild<QWidget*>(QStringLiteral("term-") + QString::fromStdString(*terms[1].id));
    ASSERT_NE(middle, nullptr);
    QTest::mouseClick(middle->findChild<PlainButton*>(QStringLiteral("builderRemove")), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(sheet->config().terms.size(), 2u);
    EXPECT_EQ(sheet->config().terms[0].afk, std::optional<std::string>("KPI"));
    EXPECT_EQ(sheet->config().terms[1].afk, std::optional<std::string>("OKR"));

    // A refused term keeps the field open with a message; a good one clears it.
    for (const char* bad : {"geen gelijkteken", "= alleen betekenis", "AFK = "}) {
        // The three values fail in different ways: no equals sign, nothing before it, and nothing
        // after it. The field stays open after a refusal, so the next value goes into the field
        // that is already there.
        typeInto(sheet, TemplateBuilderForm::AddKind::term, QString::fromUtf8(bad));
        sheet->form()->commitAdd();
        EXPECT_EQ(message(sheet), text("mac.tb_terms_sub"));
        EXPECT_EQ(sheet->form()->openAddKind(), std::optional(TemplateBuilderForm::AddKind::term));
    }
    // Return in the field adds the term and saves nothing.
    typeInto(sheet, TemplateBuilderForm::AddKind::term, QStringLiteral("MT = managementteam"));
    // The number in the name is that of the kind `term`, so it has to change if the order of the
    // kinds does.
    auto* field = widget(sheet, "inlineAdd-3")->findChild<KavrelTextField*>()->lineEdit();
    // A Return that travelled on from the field to the sheet would start a save. The empty record
    // and the idle sheet show that it stops at the field.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sheet->validationError(), std::nullopt);
    EXPECT_TRUE(service->saves().empty());
    EXPECT_FALSE(sheet->isSaving());
    EXPECT_EQ(sheet->config().terms.back().afk, std::optional<std::string>("MT"));
}

TEST_F(TemplateBuilder, SectionsNumberMoveAndReorderByDragAndDrop) {
    auto item = templateOf("t1", "Secties", TemplateScope::organization);
    auto config = TemplateBuilderConfig::makeDefault("Secties", TemplateScope::organization, std::nullopt);
    // The third value says whether the section is on, and the last marks one of the user's own.
    // Section `b` starts off, and `d` alone is an own section, so it is the one with a remove
    // button.
    config.sections = {{"a", "A", true, std::nullopt},
                       {"b", "B", false, std::nullopt},
                       {"c", "C", true, std::nullopt},
                       {"d", "D", true, true}};
    item.builderConfig = config;
    auto* sheet = open(item);

    const auto numbers = [&] {
        std::vector<QString> shown;
        for (const auto& id : sectionIds(sheet->config())) shown.push_back(sectionRow(sheet, id)->numberLabel()->text());
        return shown;
    };
    // Numbers count the sections that are on. With `b` off, `a` is 1, `b` shows nothing, `c` is 2
    // and `d` is 3; switching `b` on moves the later ones up to 3 and 4.
    EXPECT_EQ(numbers(), (std::vector<QString>{"1", "", "2", "3"}));
    QTest::mouseClick(sectionRow(sheet, "b")->checkSquare(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(numbers(), (std::vector<QString>{"1", "2", "3", "4"}));

    // Arrows follow the whole list; only own sections can be removed.
    EXPECT_FALSE(sectionRow(sheet, "a")->upButton()->isEnabled());
    EXPECT_TRUE(sectionRow(sheet, "a")->downButton()->isEnabled());
    EXPECT_FALSE(sectionRow(sheet, "d")->downButton()->isEnabled());
    EXPECT_EQ(sectionRow(sheet, "a")->removeButton(), nullptr);
    EXPECT_NE(sectionRow(sheet, "d")->removeButton(), nullptr);
    EXPECT_EQ(shownSectionOrder(sheet), (std::vector<std::string>{"a", "b", "c", "d"}));
    // The arrow swaps a row with its neighbour: `a b c d` becomes `b a c d`. The down arrow below
    // undoes it, so the drops start from the original order.
    QTest::mouseClick(sectionRow(sheet, "b")->upButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(sectionIds(sheet->config()), (std::vector<std::string>{"b", "a", "c", "d"}));
    // The rows move on screen too, each the same row as before.
    EXPECT_EQ(shownSectionOrder(sheet), (std::vector<std::string>{"b", "a", "c", "d"}));
    QTest::mouseClick(sectionRow(sheet, "b")->downButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(shownSectionOrder(sheet), (std::vector<std::string>{"a", "b", "c", "d"}));

    // A drag carries the row's id.
    std::unique_ptr<QMimeData> carried(sectionRow(sheet, "a")->dragData());
    EXPECT_EQ(carried->text(), QStringLiteral("a"));

    // The expected order builds on the case before, so the entries cannot be swapped around or run
    // on their own.
    struct Case {
        const char* dragged;  // null: no text at all
        const char* onto;
        bool accepted;
        std::vector<std::string> order;
    };
    // From `a b c d`, dropping `a` on `c` gives `b c a d`. Dropping `d` on `c` then moves it up
    // and gives `b d c a`. A section dropped on itself, an unknown id and data without text are
    // all refused, and that order stays to the end.
    const Case cases[] = {
        {"a", "c", true, {"b", "c", "a", "d"}},  // downwards: just after the target
        {"d", "c", true, {"b", "d", "c", "a"}},  // upwards: just before it
        {"c", "c", false, {"b", "d", "c", "a"}},
        {"elders", "b", false, {"b", "d", "c", "a"}},
        {nullptr, "b", false, {"b", "d", "c", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onto);
        const std::optional<QString> dragged = c.dragged ? std::optional(QString::fromLatin1(c.dragged)) : std::nullopt;
        EXPECT_EQ(dropText(sectionRow(sheet, c.onto), dragged), c.accepted);
        QApplication::processEvents();
        EXPECT_EQ(sectionIds(sheet->config()), c.order);
        EXPECT_EQ(shownSectionOrder(sheet), c.order);
        // The outline has to be gone after a refused drop too, or the row would stay marked when
        // the drag is over.
        EXPECT_EQ(sheet->form()->sections()->dropTargetSectionId(), std::nullopt);
    }

    // Hovering shows the outline on that row only; leaving another row keeps it.
    QMimeData data;
    data.setText(QStringLiteral("a"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sectionRow(sheet, "d"), &enter);
    EXPECT_TRUE(sectionRow(sheet, "d")->hasDropHighlight());
    EXPECT_FALSE(sectionRow(sheet, "b")->hasDropHighlight());
    // A late leave from one row may arrive after another row has been entered. It is matched by
    // the row's key, so it cannot clear the mark of the row the drag is on now.
    sheet->form()->sections()->leaveDropTarget(sectionRow(sheet, "b")->key());
    EXPECT_EQ(sheet->form()->sections()->dropTargetSectionId(), std::optional<std::string>("d"));
    QDragLeaveEvent leave;
    QApplication::sendEvent(sectionRow(sheet, "d"), &leave);
    EXPECT_FALSE(sectionRow(sheet, "d")->hasDropHighlight());

    // The preview follows the order at once.
    std::vector<std::string> previewOrder;
    for (const auto& section : sheet->preview()->shown().sections) previewOrder.push_back(section.id);
    EXPECT_EQ(previewOrder, (std::vector<std::string>{"b", "d", "c", "a"}));
}

TEST_F(TemplateBuilder, StoredSettingsThatRepeatAnIdShowAndEditEachEntryOnItsOwn) {
    auto item = templateOf("t1", "Herhaald", TemplateScope::organization);
    auto config = TemplateBuilderConfig::makeDefault("Herhaald", TemplateScope::organization, std::nullopt);
    // Two sections share the id `x` but differ in label, state and whether they are the user's
    // own. Those differences show which of the two an action reached. The goals, types and terms
    // below are built the same way.
    config.sections = {{"x", "Eerste", true, std::nullopt}, {"x", "Tweede", false, true}, {"y", "Derde", true, std::nullopt}};
    config.goals = {{"g", "Doel een", true, std::nullopt}, {"g", "Doel twee", false, true}};
    config.conversationTypes = {{"werkoverleg", "Werkoverleg", std::nullopt}, {"t", "Type een", true}, {"t", "Type twee", true}};
    config.terms = {{"k", "KPI", "indicator"}, {"k", "OKR", "doelen"}};
    item.builderConfig = config;
    auto* sheet = open(item);

    // Rows are taken by their place in this layout, since a search by name cannot tell two rows
    // with the same id apart.
    auto* sectionList = widget(sheet, "builderSections")->layout();
    const auto rows = [&] {
        std::vector<QString> shown;
        for (QWidget* row : laidOut(sectionList)) {
            // The cast is unchecked and relies on the layout holding section rows and no other
            // widgets.
            auto* section = static_cast<SectionRow*>(row);
            shown.push_back(section->accessibleName() + QLatin1Char(':') + section->numberLabel()->text());
        }
        return shown;
    };
    const auto labels = [&] {
        std::vector<QString> stored;
        for (const auto& section : sheet->config().sections) stored.push_back(QString::fromStdString(section.label));
        return stored;
    };
    // Reads the layout again on each call, so an index means the place a row has now and not the
    // one it had before a move.
    const auto row = [&](int index) { return static_cast<SectionRow*>(laidOut(sectionList)[std::size_t(index)]); };
    EXPECT_EQ(rows(), (std::vector<QString>{"Eerste:1", "Tweede:", "Derde:2"}));

    // Every action of a row reaches its own section, not the first with its id.
    QTest::mouseClick(row(1)->checkSquare(), Qt::LeftButton);
    // The first section with the id was on already. Had the click reached it, it would now be off
    // and the second would have stayed off.
    EXPECT_TRUE(sheet->config().sections[0].on);
    EXPECT_TRUE(sheet->config().sections[1].on);
    EXPECT_EQ(rows(), (std::vector<QString>{"Eerste:1", "Tweede:2", "Derde:3"}));
    QTest::mouseClick(row(1)->upButton(), Qt::LeftButton);
    EXPECT_EQ(labels(), (std::vector<QString>{"Tweede", "Eerste", "Derde"}));
    EXPECT_EQ(rows(), (std::vector<QString>{"Tweede:1", "Eerste:2", "Derde:3"}));
    // The row carried here is `Tweede`, at the top by now, although its text is just the shared
    // id. Dropped on `Derde` it moves down to just after it, which gives `Eerste`, `Derde`,
    // `Tweede`.
    std::unique_ptr<QMimeData> dragged(row(0)->dragData());
    EXPECT_EQ(dragged->text(), QStringLiteral("x"));
    EXPECT_TRUE(dropData(row(2), *dragged));
    EXPECT_EQ(labels(), (std::vector<QString>{"Eerste", "Derde", "Tweede"}));
    // Plain text of a repeated id names the first section with it.
    EXPECT_TRUE(dropText(row(1), QStringLiteral("x")));
    EXPECT_EQ(labels(), (std::vector<QString>{"Derde", "Eerste", "Tweede"}));
    // `Tweede` is an own section and can be removed, while `Eerste` has the same id and cannot.
    // The button therefore follows the entry and not the id.
    ASSERT_NE(row(2)->removeButton(), nullptr);
    EXPECT_EQ(row(1)->removeButton(), nullptr);
    QTest::mouseClick(row(2)->removeButton(), Qt::LeftButton);
    EXPECT_EQ(labels(), (std::vector<QString>{"Derde", "Eerste"}));
    EXPECT_EQ(rows(), (std::vector<QString>{"Derde:1", "Eerste:2"}));

    // Goal, type and term chips alike.
    const auto chipsIn = [&](const char* holder) {
        // The chips sit one level down: the first item in the holder's layout is a widget, and
        // that widget's own layout holds them. A change to this nesting breaks the lookup.
        return laidOut(widget(sheet, holder)->layout()->itemAt(0)->widget()->layout());
    };
    const auto chipLabels = [&](const char* holder) {
        std::vector<QString> shown;
        for (QWidget* chip : chipsIn(holder)) {
            // Type and goal chips give their label directly, and term chips through the text
            // inside them. Widgets that are neither, such as the chip for adding one, are left out
            // of the list.
            if (auto* builderChip = qobject_cast<BuilderChip*>(chip)) shown.push_back(builderChip->label());
            else if (auto* term = chip->findChild<BoldLeadText*>()) shown.push_back(term->text());
        }
        return shown;
    };
    EXPECT_EQ(chipLabels("builderGoals"), (std::vector<QString>{"Doel een", "Doel twee"}));
    // Clicks near the left edge, clear of the remove button. The second goal was off, so both
    // being on afterwards shows that the click did not toggle the first one with the same id.
    QTest::mouseClick(chipsIn("builderGoals")[1], Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(sheet->config().goals[0].on);
    EXPECT_TRUE(sheet->config().goals[1].on);
    QTest::mouseClick(static_cast<BuilderChip*>(chipsIn("builderGoals")[1])->removeButton(), Qt::LeftButton);
    EXPECT_EQ(chipLabels("builderGoals"), (std::vector<QString>{"Doel een"}));

    EXPECT_EQ(chipLabels("builderTypes"), (std::vector<QString>{"Werkoverleg", "Type een", "Type twee"}));
    // Index 2 is the second of the two types with the id `t`. The label that remains, `Type een`,
    // shows that the clicked one was removed.
    QTest::mouseClick(static_cast<BuilderChip*>(chipsIn("builderTypes")[2])->removeButton(), Qt::LeftButton);
    EXPECT_EQ(chipLabels("builderTypes"), (std::vector<QString>{"Werkoverleg", "Type een"}));
    EXPECT_EQ(sheet->config().conversationTypes.back().label, "Type een");

    EXPECT_EQ(chipLabels("builderTerms"), (std::vector<QString>{"KPI = indicator", "OKR = doelen"}));
    // This time the first of two equal ids is removed, so a removal that took the last match would
    // fail here.
    QTest::mouseClick(chipsIn("builderTerms")[0]->findChild<PlainButton*>(QStringLiteral("builderRemove")), Qt::LeftButton);
    EXPECT_EQ(chipLabels("builderTerms"), (std::vector<QString>{"OKR = doelen"}));
    ASSERT_EQ(sheet->config().terms.size(), 1u);
    EXPECT_EQ(sheet->config().terms[0].afk, std::optional<std::string>("OKR"));
}

TEST_F(TemplateBuilder, VisibilityFollowsTheOrderOfSelection) {
    auto* sheet = open(std::nullopt, {{"g1", "Sales", std::nullopt, std::nullopt}, {"g2", "Support", std::nullopt, std::nullopt}});
    auto* summary = sheet->findChild<KavrelLabel*>(QStringLiteral("builderVisibilitySummary"));
    EXPECT_EQ(summary->text(), text("mac.tb_visible_all_note"));
    EXPECT_TRUE(chip(sheet, "visibleAll")->isActive());
    // The groups are given as `Sales`, `Support` and clicked the other way round. The summary has
    // to name `Support` first, so it follows the clicks and not the list.
    QTest::mouseClick(chip(sheet, "visible-g2"), Qt::LeftButton);
    QApplication::processEvents();
    QTest::mouseClick(chip(sheet, "visible-g1"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(summary->text(), QStringLiteral("Alleen zichtbaar voor: Support, Sales."));
    EXPECT_FALSE(chip(sheet, "visibleAll")->isActive());
    // Switching both groups off again brings back the chip for everyone: an empty selection means
    // visible to all.
    QTest::mouseClick(chip(sheet, "visible-g2"), Qt::LeftButton);
    QApplication::processEvents();
    QTest::mouseClick(chip(sheet, "visible-g1"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(chip(sheet, "visibleAll")->isActive());

    // A group that is gone keeps the first chip off and the summary general.
    auto item = templateOf("t", "Weg", TemplateScope::team);
    auto config = TemplateBuilderConfig::makeDefault("Weg", TemplateScope::team, std::string("gone"));
    item.builderConfig = config;
    // The first sheet is closed before another is opened with a group id that is not among the
    // groups passed in. No name can be shown for it, yet the template is not visible to all, hence
    // the general text about groups.
    router.dismiss();
    sheet = open(item, {{"g1", "Sales", std::nullopt, std::nullopt}});
    EXPECT_FALSE(chip(sheet, "visibleAll")->isActive());
    EXPECT_EQ(sheet->findChild<KavrelLabel*>(QStringLiteral("builderVisibilitySummary"))->text(),
              text("mac.tb_visible_groups_note"));
}

TEST_F(TemplateBuilder, SaveFailuresKeepTheSheetOpenWithTheirMessage) {
    struct Case {
        TemplateFailure failure;
        QString shown;
    };
    // A message from the backend is shown as it came, and a failed validation gives the same
    // sentence as the sheet's own check. A network failure gives a general text, so its `offline`
    // does not reach the user.
    const Case cases[] = {
        {TemplateSaveError::backend("Naam bestaat al."), QStringLiteral("Naam bestaat al.")},
        {TemplateSaveError::notAllowed(), text("mac.tb_edit_no_rights")},
        {TemplateSaveError::validation(TemplateBuilderConfig::ValidationError::noActiveSection),
         QStringLiteral("Kies minimaal een sectie.")},
        {APIError::network("offline"), text("mac.tb_save_failed")},
    };
    auto item = templateOf("t1", "Bestaand", TemplateScope::organization);
    auto* sheet = open(item);
    for (const auto& c : cases) {
        // The failure has to be queued before the save starts, as the service takes it from the
        // queue when the call arrives.
        service->failNextSave(c.failure);
        sheet->save();
        ASSERT_TRUE(settled());
        EXPECT_EQ(message(sheet), c.shown);
        EXPECT_FALSE(sheet->isSaving());
        EXPECT_TRUE(router.active().has_value());
    }
    // The record also holds saves that failed, so the last entry can be checked although none of
    // these saves succeeded.
    EXPECT_EQ(service->saves().back().existingId, std::optional<std::string>("t1"));
    EXPECT_EQ(service->saves().back().organizationId, std::optional<std::string>("org-1"));
    EXPECT_TRUE(notes.empty());
    renderScreens(*window, QStringLiteral("templates"), QStringLiteral("builder-save-failed"));

    // A template stored without its group access is updated, not stored twice, by the next save.
    auto* fresh = open();
    auto* name = fresh->findChild<KavrelTextField*>(QStringLiteral("builderName"));
    QTest::keyClicks(name->lineEdit(), QStringLiteral("Nieuw"));
    // The failure carries the id under which the template was stored. The sheet has to keep that
    // id, as a second save without it would make another template.
    TemplateSaveError partial = TemplateSaveError::accessNotSaved({"saved-1", "org-1", {"g1"}});
    service->failNextSave(partial);
    fresh->save();
    ASSERT_TRUE(settled());
    EXPECT_EQ(message(fresh), QString::fromStdString(partial.message));
    fresh->save();
    ASSERT_TRUE(settled());
    // This second save has no scripted failure and goes on to the mock. The check reads what was
    // sent, so it does not depend on how the mock answers.
    EXPECT_EQ(service->saves().back().existingId, std::optional<std::string>("saved-1"));
}

TEST_F(TemplateBuilder, WhileSavingTheSheetCannotBeLeftAndALateSaveClosesOnlyItself) {
    service->setListing(std::vector{templateOf("t1", "Bestaand", TemplateScope::organization)});
    auto* manager = showManager(true);
    manager->presentBuilder(templateOf("t1", "Bestaand", TemplateScope::organization));
    QApplication::processEvents();
    auto* sheet = window->findChild<TemplateBuilderSheet*>(QStringLiteral("templateBuilderSheet"));
    ASSERT_NE(sheet, nullptr);
    // The router's entry has an id of its own. Comparing ids later tells whether the same dialog
    // is still open, which an open dialog by itself would not show.
    const QUuid sheetEntry = router.active()->id;
    service->holdNextSave();
    QTest::keyClick(sheet->findChild<KavrelTextField*>(QStringLiteral("builderName"))->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(sheet->isSaving());
    // The service records a save before it starts to wait, so this ends while the call is held and
    // the sheet is still saving.
    ASSERT_TRUE(ModelHarness::eventually([&] { return service->saves().size() == 1; }));
    EXPECT_FALSE(widget(sheet, "builderSave")->isEnabled());
    EXPECT_FALSE(widget(sheet, "builderClose")->isEnabled());
    EXPECT_FALSE(sheet->host()->closeButton()->isEnabled());
    // Two ways out besides the disabled buttons: Escape on the card, and a click in the corner of
    // the host. Neither may close the sheet while its save is running.
    QTest::keyClick(sheet->host()->card(), Qt::Key_Escape);
    QTest::mouseClick(sheet->host(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(router.active().has_value());
    EXPECT_EQ(router.active()->id, sheetEntry);
    // A second save during the first is ignored. Had it been sent, the record could grow to two.
    sheet->save();
    EXPECT_EQ(service->saves().size(), 1u);

    // Another dialog replaces the sheet before the save answers.
    router.present([](QWidget* parent) {
        auto* other = new QWidget(parent);
        other->setObjectName(QStringLiteral("otherModal"));
        return other;
    });
    const QUuid other = router.active()->id;
    // The answer is let go once the other dialog is in place. A sheet that closed whatever is on
    // top would now remove that dialog, and the ids compared below would differ.
    service->releaseSave();
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    // The note still arrives; the other dialog stays.
    EXPECT_EQ(manager->infoText(), std::optional(text("mac.tb_saved_note")));
    ASSERT_TRUE(router.active().has_value());
    EXPECT_EQ(router.active()->id, other);
}

TEST_F(TemplateBuilder, PreviewUpdatesInPlaceAndExplainsAnEmptyReport) {
    auto* sheet = open();
    // Kept to compare with the card after typing: the same pointer means that the preview changed
    // its contents and was not built again.
    QWidget* card = sheet->preview()->mailCard();
    auto* name = sheet->findChild<KavrelTextField*>(QStringLiteral("builderName"));
    QTest::keyClicks(name->lineEdit(), QStringLiteral("Weekstart"));
    EXPECT_EQ(sheet->preview()->shown().title, "Weekstart");
    // The label ends the title with a full stop, while the value behind it stays as typed.
    EXPECT_EQ(sheet->preview()->titleLabel()->text(), QStringLiteral("Weekstart."));
    EXPECT_EQ(sheet->preview()->mailCard(), card);

    // Every section off: the empty sentence names the block where sections are switched on.
    for (const auto& id : sectionIds(sheet->config())) {
        if (sheet->config().sections.front().on || true) {
            auto* row = sectionRow(sheet, id);
            // A click toggles, so it is limited to sections that are on; clicking one that is off
            // would switch it on and the report would not become empty.
            if (row->checkSquare()->isOn()) {
                QTest::mouseClick(row->checkSquare(), Qt::LeftButton);
                QApplication::processEvents();
            }
        }
    }
    auto* empty = sheet->findChild<KavrelLabel*>(QStringLiteral("previewEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->text().contains(text("mac.tb_sections")));
    EXPECT_EQ(TemplatePreviewPane::emptySectionsText(), empty->text());
    renderScreens(*window, QStringLiteral("templates"), QStringLiteral("builder-empty-sections"));
}

TEST_F(TemplateBuilder, RendersAFullTemplateInBothLanguages) {
    auto item = templateOf("t1", "Kwartaalreview met de klant en alle betrokken afdelingen", TemplateScope::team);
    auto config = TemplateBuilderConfig::makeDefault(item.name, TemplateScope::team, std::string("g1"));
    // The settings below differ from the defaults and the texts are long, so the images show
    // wrapping and shortening, an own section and type, and terms.
    config.titleFormat = "name_type";
    config.literalQuotes = true;
    config.terms = {{"term_a", "KPI", "kritieke prestatie-indicator"},
                    {"term_b", "MT", "managementteam met een heel lange betekenis die moet afbreken"}};
    config.addCustomSection("Risico's en afhankelijkheden voor het volgende kwartaal");
    config.addCustomType("Kwartaalgesprek");
    item.builderConfig = config;
    for (const char* language : {"nl", "en"}) {
        // The language is set before the sheet is opened, so its labels are made in that language.
        KavrelCopy::shared().setLanguage(QString::fromLatin1(language));
        auto* sheet = open(item, {{"g1", "Sales", std::nullopt, std::nullopt},
                                  {"g2", "Klantenservice en nazorg", std::nullopt, std::nullopt}});
        ASSERT_NE(sheet, nullptr);
        renderScreens(*window, QStringLiteral("templates"), QStringLiteral("builder-full-") + QString::fromLatin1(language));
        // The lower blocks and the rest of the report.
        auto* editor = sheet->findChild<QScrollArea*>(QStringLiteral("builderEditor"));
        ASSERT_NE(editor, nullptr);
        for (QScrollArea* area : {editor, static_cast<QScrollArea*>(sheet->preview())}) {
            // The contents take their full size and the events are processed before the scroll bar
            // is read, since its maximum depends on that size.
            area->widget()->adjustSize();
            QApplication::processEvents();
            // The editor goes to its end to show the lower blocks. The preview stops at two
            // thirds, so a maximum of 300 gives 200.
            area->verticalScrollBar()->setValue(area == editor ? area->verticalScrollBar()->maximum()
                                                                 : area->verticalScrollBar()->maximum() * 2 / 3);
        }
        renderScreens(*window, QStringLiteral("templates"), QStringLiteral("builder-blocks-") + QString::fromLatin1(language));
        router.dismiss();
        QApplication::processEvents();
    }
}

TEST_F(TemplateBuilder, EscapeInAnAddFieldGivesUpThatFieldOnly) {
    auto* sheet = open();
    ASSERT_NE(sheet, nullptr);
    window->activateWindow();
    // A field has the keyboard focus only in an active window, so without this wait the focus
    // check below could not succeed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* name = sheet->findChild<KavrelTextField*>(QStringLiteral("builderName"));
    QTest::keyClicks(name->lineEdit(), QStringLiteral("Klantgesprek"));
    QTest::mouseClick(widget(sheet, "addTerm"), Qt::LeftButton);
    ASSERT_EQ(sheet->form()->openAddKind(), TemplateBuilderForm::AddKind::term);
    auto* row = widget(sheet, ("inlineAdd-" + std::to_string(int(TemplateBuilderForm::AddKind::term))).c_str());
    auto* field = row->findChild<KavrelTextField*>()->lineEdit();
    ASSERT_TRUE(ModelHarness::eventually([&] { return field->hasFocus(); }));
    // The text would be a valid term if it were committed. An empty list afterwards therefore
    // shows that Escape dropped it and did not just refuse it.
    QTest::keyClicks(field, QStringLiteral("KPI = kritieke prestatie-indicator"));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(sheet->form()->openAddKind(), std::nullopt);
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(sheet->config().terms.empty()) << "nothing added";
    EXPECT_EQ(closes, 0) << "the builder stays";
    EXPECT_TRUE(router.active().has_value());
    EXPECT_EQ(sheet->config().templateName, "Klantgesprek");

    // Outside an add field Escape is the card's again.
    QTest::keyClick(sheet->host()->card(), Qt::Key_Escape);
    // Exactly one close for the two presses of Escape: the first one stopped at the add field.
    EXPECT_EQ(closes, 1);
}

TEST_F(TemplateBuilder, InTheSmallestWindowTheFooterKeepsItsOwnPlaceBelowThePanes) {
    // Resized before the sheet is opened, so that the card is laid out for this size from the
    // start.
    window->resize(980, 660);
    auto item = templateOf("t1", "Kwartaalreview met de klant, de accountmanager en alle betrokken afdelingen",
                           TemplateScope::organization);
    auto* sheet = open(item);
    ASSERT_NE(sheet, nullptr);
    QApplication::processEvents();
    QWidget* card = sheet->host()->card();
    ASSERT_LE(card->height(), 660);
    // Puts the panes and the buttons in the card's coordinates. They have different parents, so
    // their own positions could not be compared.
    const auto inCard = [card](QWidget* part) { return QRect(part->mapTo(card, QPoint(0, 0)), part->size()); };
    const QRect panes = inCard(widget(sheet, "builderPanes"));
    for (const char* button : {"builderClose", "builderSave"}) {
        SCOPED_TRACE(button);
        const QRect footerButton = inCard(widget(sheet, button));
        // The bottom of a `QRect` is its last row inside: panes at 0 with a height of 500 end at
        // 499, and a button at 500 lies just below them.
        EXPECT_GE(footerButton.top(), panes.bottom()) << "below the preview, not over it";
        EXPECT_TRUE(card->rect().contains(footerButton));
    }
    // The preview scrolls with the design system's own bar.
    auto* preview = qobject_cast<KavrelScrollArea*>(sheet->preview());
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->verticalScrollBar()->styleSheet().isEmpty());

    // The report lengths' second lines wrap within their option instead of being cut off.
    const auto sub = KavrelTextFormat::inter(10, 400);
    const auto label = KavrelTextFormat::inter(12, 500);
    for (const auto& [value, key] : {std::pair{"beknopt", "mac.tb_len_short_sub"}, std::pair{"gemiddeld", "mac.tb_explainer"},
                                     std::pair{"uitgebreid", "mac.tb_len_long_sub"}}) {
        SCOPED_TRACE(value);
        auto* option = sheet->findChild<QWidget*>(QStringLiteral("segment-") + QString::fromLatin1(value));
        ASSERT_NE(option, nullptr);
        // Adds up what the option has to hold: one label line, a gap of 2, the second text wrapped
        // at the width less 16, and 9 above and below. With a label of 15 and a wrapped text of 26
        // that is 15 + 2 + 26 + 18 = 61. One pixel is allowed for rounding, so a height of 60
        // still passes.
        const double needed = KavrelTextPainter::lineHeight(label) + 2 +
                              KavrelTextPainter::wrappedHeight({{text(key), KavrelColor::textPrimary}}, sub,
                                                               option->width() - 16) +
                              2 * 9;
        EXPECT_GE(option->height() + 1, needed);
    }
    // Rendered with the report lengths in view.
    auto* editor = sheet->findChild<QScrollArea*>(QStringLiteral("builderEditor"));
    // The margin of 120 keeps some of the surroundings of the length options in the image.
    editor->ensureWidgetVisible(widget(sheet, "builderLength"), 0, 120);
    QApplication::processEvents();
    renderScreens(*window, QStringLiteral("templates"), QStringLiteral("builder-min"));
}

TEST_F(TemplateBuilder, AChangeUpdatesTheEditorInPlaceAndKeepsTheFocus) {
    auto item = templateOf("t1", "Op zijn plek", TemplateScope::organization);
    auto config = TemplateBuilderConfig::makeDefault("Op zijn plek", TemplateScope::organization, std::nullopt);
    config.sections = {{"a", "A", true, std::nullopt}, {"b", "B", false, std::nullopt}, {"c", "C", true, true}};
    config.terms = {{"term-1", "KPI", "kritieke prestatie-indicator"}};
    item.builderConfig = config;
    auto* sheet = open(item, {{"g1", "Sales", std::nullopt, std::nullopt}, {"g2", "Product", std::nullopt, std::nullopt}});
    ASSERT_NE(sheet, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // Every row, chip and segment of the editor, by name.
    const auto editorWidgets = [&] {
        // Guarded pointers turn null when their widget is deleted. A widget that was replaced
        // under the same name then compares as different, even if the new one got the old address.
        std::map<QString, QPointer<QWidget>> all;
        for (QWidget* w : sheet->findChildren<QWidget*>()) {
            const QString name = w->objectName();
            for (const char* prefix : {"segment-", "type-", "goal-", "section-", "term-", "visible"})
                if (name.startsWith(QLatin1String(prefix))) all[name] = w;
        }
        return all;
    };
    // One action on the open sheet: where it lands, how it is made, what the config must say
    // afterwards, and which named widgets may come or go. The cases run on the same sheet in
    // order, so a later one builds on the earlier ones.
    struct Case {
        const char* what;
        std::string focused;  // the control the keyboard is on when it acts, or a click's target
        bool byKeyboard;
        std::function<bool(const TemplateBuilderConfig&)> applied;
        std::vector<QString> gone;  // rows whose id left the data
        std::vector<QString> added;
    };
    const std::string secondType = config.conversationTypes.at(1).id;
    const std::string firstGoal = config.goals.front().id;
    const bool goalWasOn = config.goals.front().on;
    // Section `c` moves up first, which gives `a c b`, and is removed in the last case, which
    // leaves `a b`. Swapping these two would leave no row to move.
    const Case cases[] = {
        {"a report length from the keyboard", "segment-uitgebreid", true,
         [](const auto& c) { return c.reportLength == "uitgebreid"; }, {}, {}},
        {"a tone", "segment-informeel", false, [](const auto& c) { return c.tone == "informeel"; }, {}, {}},
        {"a section switched on", "sectionCheck@section-b", true,
         [](const auto& c) { return c.sections.at(1).on; }, {}, {}},
        {"a section moved up", "sectionUp@section-c", true,
         [](const auto& c) { return sectionIds(c) == std::vector<std::string>{"a", "c", "b"}; }, {}, {}},
        {"another conversation type", "type-" + secondType, false,
         [&](const auto& c) { return c.selectedTypeId == secondType; }, {}, {}},
        {"a goal", "goal-" + firstGoal, false,
         [&](const auto& c) { return c.goals.front().on != goalWasOn; }, {}, {}},
        {"a group to see it", "visible-g2", false,
         [](const auto& c) { return c.visibleTeamIds == std::vector<std::string>{"g2"}; }, {}, {}},
        {"a term removed", "builderRemove@term-term-1", false, [](const auto& c) { return c.terms.empty(); },
         {QStringLiteral("term-term-1")}, {}},
        {"an own section removed", "builderRemove@section-c", false,
         [](const auto& c) { return sectionIds(c) == std::vector<std::string>{"a", "b"}; },
         {QStringLiteral("section-c")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = editorWidgets();
        // "child@row": the child control of that name inside the named row.
        const QString target = QString::fromStdString(c.focused);
        // For example, `sectionUp@section-c` splits into the control `sectionUp` and the row
        // `section-c`, while `visible-g2` stays whole and is looked up directly. The control's
        // name alone would be ambiguous, as other rows have one too.
        const QStringList parts = target.split(QLatin1Char('@'));
        QWidget* control = parts.size() == 2 ? widget(sheet, parts[1].toLatin1().constData())
                                                   ->findChild<QWidget*>(parts[0])
                                             : widget(sheet, parts[0].toLatin1().constData());
        ASSERT_NE(control, nullptr);
        const QPointer<QWidget> acted(control);
        if (c.byKeyboard) {
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(control->hasFocus());
            // Space presses the focused control as a keyboard user would. The focus is set and
            // checked first, because the check at the end is about whether it stays there.
            QTest::keyClick(control, Qt::Key_Space);
        } else {
            // Aims at the left end at half height, which keeps a click on a chip off its remove
            // button.
            QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(6, control->height() / 2));
        }
        QApplication::processEvents();
        EXPECT_TRUE(c.applied(sheet->config()));
        const auto after = editorWidgets();
        for (const auto& [name, widgetBefore] : before) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
            if (gone) {
                EXPECT_EQ(after.count(name), 0u) << name.toStdString();
                continue;
            }
            ASSERT_TRUE(after.count(name)) << name.toStdString();
            // The name still being there is not enough: the widget has to be the same one. A new
            // widget under the old name would lose the focus and whatever else the old one held.
            EXPECT_EQ(after.at(name), widgetBefore) << name.toStdString() << " was made anew";
        }
        // Balances the two lists: with 20 widgets before and one removed, 19 + 1 equals 20 + 0. A
        // widget that appeared unannounced would break the sum, which the loop over the old names
        // cannot notice.
        EXPECT_EQ(after.size() + c.gone.size(), before.size() + c.added.size());
        if (c.byKeyboard) {
            // Had the control been deleted, the guarded pointer would be null, so this is checked
            // before its focus is asked for.
            ASSERT_FALSE(acted.isNull());
            EXPECT_TRUE(acted->hasFocus()) << "the focus stays on the control that acted";
        }
    }
}

TEST_F(TemplateBuilder, AddingAndRemovingTypesMakesOrDropsOnlyThoseChips) {
    auto* sheet = open();
    ASSERT_NE(sheet, nullptr);
    // One chip for each type in the config, in that order. A type without a chip gives a null
    // entry, and the guarded pointers also turn null when a chip is deleted later.
    const auto chips = [&] {
        std::vector<QPointer<BuilderChip>> shown;
        for (const auto& type : sheet->config().conversationTypes) shown.emplace_back(chip(sheet, QStringLiteral("type-") + QString::fromStdString(type.id)));
        return shown;
    };
    const auto builtIn = chips();
    typeInto(sheet, TemplateBuilderForm::AddKind::type, QStringLiteral("Retro"));
    sheet->form()->commitAdd();
    QApplication::processEvents();
    const auto withOwn = chips();
    ASSERT_EQ(withOwn.size(), builtIn.size() + 1);
    // The chips that were there already have to be the same widgets at the same places, so the new
    // type may bring one chip at the end and no rebuilding.
    for (std::size_t i = 0; i < builtIn.size(); ++i) EXPECT_EQ(withOwn[i], builtIn[i]);
    ASSERT_FALSE(withOwn.back().isNull());
    EXPECT_TRUE(withOwn.back()->isVisible());
    ASSERT_NE(withOwn.back()->removeButton(), nullptr);
    // The add chip stays last.
    QLayout* flow = withOwn.back()->parentWidget()->layout();
    // The position in the layout decides where the add chip appears, so a new type's chip has to
    // be inserted before it and not appended.
    EXPECT_EQ(flow->indexOf(widget(sheet, "addType")), flow->count() - 1);

    QTest::mouseClick(withOwn.back()->removeButton(), Qt::LeftButton);
    QApplication::processEvents();
    // Accepts both a chip that is already deleted and one that is hidden and still waiting to be
    // deleted.
    EXPECT_TRUE(withOwn.back().isNull() || !withOwn.back()->isVisible());
    // Compares the widgets and not just their number: the list is back to the chips it began with.
    EXPECT_EQ(chips(), builtIn);
}
