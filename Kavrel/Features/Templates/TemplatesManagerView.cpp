/*
 * Shows the organisation's templates as rows that are updated in place and runs the template
 * operations in the background. A reload fetches the list, applyListing accepts the answer if it
 * is still the newest, and refreshList brings the rows in line with it. Row actions go through
 * runAction, which ends in another reload or in an error banner. Polling is a chain of single
 * timers: a reload stops the waiting one, and its answer may start the next. Background work is
 * given copies and reaches the view again only through BackgroundCall or receiver_.
 */
#include "Kavrel/Features/Templates/TemplatesManagerView.hpp"

#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelCard.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Features/Templates/TemplateBuilderSheet.hpp"
#include "Kavrel/Features/Templates/TemplateRow.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace kavrel {
namespace {

bool isGenerating(const PromptTemplate& item) {
    return item.generationStatus == TemplateGenerationStatus::pending ||
           item.generationStatus == TemplateGenerationStatus::regenerating;
}

// Null when the failure holds another alternative than a save error, so callers test the pointer
// before they read the code.
const TemplateSaveError* saveError(const TemplateFailure& failure) { return std::get_if<TemplateSaveError>(&failure); }


}  // namespace

TemplatesManagerView::TemplatesManagerView(AppModel& model, KavrelModalRouter& modals,
                                           std::shared_ptr<TemplateService> service, std::optional<Workspace> workspace,
                                           bool canManage, std::vector<SubTeam> subTeams, QWidget* parent)
    : QWidget(parent), model_(model), modals_(modals), service_(std::move(service)), workspace_(std::move(workspace)),
      canManage_(canManage), subTeams_(std::move(subTeams)) {
    setObjectName(QStringLiteral("templatesManager"));
    const KavrelCopy& copy = KavrelCopy::shared();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* header = new QHBoxLayout();
    auto* intro = new KavrelLabel(copy.text("mac.tpl_intro2"), KavrelTextStyle::subtext, KavrelColor::textSecondary);
    intro->setWrapping(true);
    header->addWidget(intro, 1, Qt::AlignVCenter);
    newButton_ = new KavrelButton(copy.text("mac.tpl_new"), PrimaryButtonStyle{true});
    newButton_->setObjectName(QStringLiteral("templatesNewButton"));
    newButton_->setLeading(new KavrelIcon(Lucide::plus, 16, KavrelColor::textOnAccent), 6);
    connect(newButton_, &QAbstractButton::clicked, this, [this] { presentBuilder(std::nullopt); });
    header->addWidget(newButton_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    banners_ = new QVBoxLayout();
    banners_->setSpacing(16);
    column->addLayout(banners_);
    listSlot_ = new QVBoxLayout();
    listSlot_->setSpacing(0);
    column->addLayout(listSlot_);
    column->addStretch(1);

    rebuildBanners();
    // Must come before refreshList, which uses the card, the group, its title and the row layout
    // without null checks.
    buildList();
    refreshList();
}

TemplatesManagerView::~TemplatesManagerView() {
    // Cleared before the join: a task may still be running until then, and what it posts must not
    // reach a view that is being destroyed.
    receiver_.clear();
    // The waiting poll is held outside tasks_, so it is handed over first for the join below to
    // cover it as well.
    if (pollTask_.isStarted()) tasks_.retire(std::move(pollTask_));
    tasks_.cancelAndJoinAll();
}

void TemplatesManagerView::setContext(std::optional<Workspace> workspace, bool canManage, std::vector<SubTeam> subTeams) {
    // An unchanged context costs nothing. A changed one only redraws from the templates already
    // held: title, access labels and manager controls change without a new request.
    if (workspace == workspace_ && canManage == canManage_ && subTeams == subTeams_) return;
    workspace_ = std::move(workspace);
    canManage_ = canManage;
    subTeams_ = std::move(subTeams);
    refreshList();
}

void TemplatesManagerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A second show event without a hide in between starts no second reload.
    if (shown_) return;
    shown_ = true;
    reload();
    // With this value in the environment an empty builder opens 0.8 s after the view is shown. An
    // unset variable compares unequal, so nothing is started.
    if (model_.env().environmentValue("KAVREL_DEMO_MODAL") == std::optional<std::string>("template-builder")) {
        tasks_.start([clock = model_.env().clock(), receiver = receiver_] {
            (void)clock->sleep(0.8);
            // The result of the sleep is ignored above, so cancellation has to be checked here
            // before anything is posted.
            if (Task::isCurrentCancelled()) return;
            receiver.post([receiver] {
                if (auto* self = receiver.target<TemplatesManagerView>()) self->presentBuilder(std::nullopt);
            });
        });
    }
}

void TemplatesManagerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hide of the whole window while this page stays current also stops the polling; the
    // next show reloads.
    shown_ = false;
    // A reload already under way is not stopped. Its answer is still applied, but schedulePoll
    // then starts no timer because shown_ is false.
    stopPolling();
}

void TemplatesManagerView::reload() { reloadThen({}); }

void TemplatesManagerView::reloadThen(std::function<void()> done) {
    // Taken before the call starts, so each answer carries its own number. If reloads 4 and 5
    // overlap and 5 answers first, the late answer 4 finds reloadNumber_ at 5 and is dropped.
    const std::uint64_t number = ++reloadNumber_;
    stopPolling();
    BackgroundCall::start<std::expected<std::vector<PromptTemplate>, TemplateFailure>>(
        this, [service = service_] { return service->listTemplates("nl"); },
        [this, number, done = std::move(done)](auto listing) {
            applyListing(number, std::move(listing));
            // Runs after every answer, including one that failed or that applyListing dropped as
            // outdated.
            if (done) done();
        });
}

void TemplatesManagerView::applyListing(std::uint64_t number,
                                        std::expected<std::vector<PromptTemplate>, TemplateFailure> listing) {
    // A newer reload has started since: its answer decides.
    if (number != reloadNumber_) return;
    if (listing) {
        templates_ = std::move(*listing);
        // A successful listing also removes the text of an earlier failed action, since both share
        // errorText_.
        setErrorText(std::nullopt);
        refreshList();
        // The chain ends by itself: once no template is pending or regenerating, no further timer
        // is started.
        if (std::any_of(templates_.begin(), templates_.end(), isGenerating)) schedulePoll();
        return;
    }
    // The last list stays; saying there are no templates would be wrong.
    setErrorText(KavrelCopy::shared().text("mac.tpl_load_failed"));
    schedulePoll();
}

void TemplatesManagerView::schedulePoll() {
    // Ends the earlier timer and raises pollNumber_, so the number read below belongs to this
    // timer alone. It runs before the shown_ test, so a hidden view is left without a timer.
    stopPolling();
    if (!shown_) return;
    const std::uint64_t poll = pollNumber_;
    pollTask_ = Task([clock = model_.env().clock(), receiver = receiver_, poll] {
        if (!clock->sleep(pollSeconds) || Task::isCurrentCancelled()) return;
        receiver.post([receiver, poll] {
            auto* self = receiver.target<TemplatesManagerView>();
            // Cancelling the task cannot take back a post that is already queued; the number does
            // that. A timer started as poll 7 is ignored once stopPolling has moved pollNumber_ to
            // 8.
            if (!self || self->pollNumber_ != poll) return;
            self->reload();
        });
    });
}

void TemplatesManagerView::stopPolling() {
    ++pollNumber_;
    // The old task goes to tasks_ so that the destructor can still join it. The new Task below
    // keeps isPolling from reading a moved-from object.
    if (pollTask_.isStarted()) tasks_.retire(std::move(pollTask_));
    pollTask_ = Task();
}

// The sheet works on copies of the template, the organisation id and the groups taken now. A
// reload or setContext while it is open therefore does not change what it edits.
void TemplatesManagerView::presentBuilder(const std::optional<PromptTemplate>& item) {
    std::optional<std::string> organizationId;
    if (workspace_) organizationId = workspace_->id;
    QPointer<TemplatesManagerView> self(this);
    QPointer<KavrelModalRouter> router(&modals_);
    // Shared because close is built before the router has an entry for the sheet; the id is filled
    // in after present and read when close runs.
    auto entryId = std::make_shared<QUuid>();
    auto close = [router, entryId] {
        // Only this sheet's own entry: a late save must not close another dialog shown since.
        if (router && router->active() && router->active()->id == *entryId) router->dismiss();
    };
    // The router holds the sheet, so a save may finish after this view is gone; the QPointer is
    // then null and the note is dropped.
    auto onSaved = [self](const QString& note) {
        if (self) self->savedNote(note);
    };
    modals_.present([service = service_, item, organizationId, subTeams = subTeams_, onSaved, close](QWidget* parent) {
        return new TemplateBuilderSheet(service, item, organizationId, subTeams, onSaved, close, parent);
    });
    if (modals_.active()) *entryId = modals_.active()->id;
}

// The note appears at once, but its six seconds start only when the reload has answered, so a slow
// listing does not use up the time it can be read.
void TemplatesManagerView::savedNote(const QString& note) {
    infoText_ = note;
    rebuildBanners();
    reloadThen([this] {
        tasks_.start([clock = model_.env().clock(), receiver = receiver_] {
            (void)clock->sleep(savedNoteSeconds);
            if (Task::isCurrentCancelled()) return;
            receiver.post([receiver] {
                auto* self = receiver.target<TemplatesManagerView>();
                if (!self) return;
                self->infoText_.reset();
                self->rebuildBanners();
            });
        });
    });
}

// work runs in the background and must own what it needs; failureText runs afterwards, with the
// result. A poll that is already waiting is left alone here and stops only when reload is reached.
void TemplatesManagerView::runAction(std::function<std::expected<void, TemplateFailure>()> work,
                                     std::function<std::optional<QString>(const TemplateFailure&)> failureText) {
    BackgroundCall::start<std::expected<void, TemplateFailure>>(
        this, std::move(work), [this, failureText = std::move(failureText)](auto result) {
            if (!result) {
                if (auto text = failureText(result.error())) {
                    // A failed action leaves the list as it is until the next reload.
                    setErrorText(std::move(text));
                    return;
                }
            }
            // Reached after success and after a failure without a text, so the rows again show
            // what the service holds.
            reload();
        });
}

void TemplatesManagerView::retryGeneration(const PromptTemplate& item) {
    // Only the id is captured. item refers into templates_, which another reload may replace while
    // the request is still running.
    runAction([service = service_, id = item.id] { return service->requestGeneration(id); },
              [](const TemplateFailure& failure) -> std::optional<QString> {
                  const auto* error = saveError(failure);
                  // The backend's own message is shown word for word when it has one. An empty
                  // message falls through to the general text below.
                  if (error && error->code == TemplateSaveError::Code::backend && !error->message.empty())
                      return QString::fromStdString(error->message);
                  if (error && error->code == TemplateSaveError::Code::notAllowed)
                      return KavrelCopy::shared().text("mac.tpl_regen_no_rights");
                  return KavrelCopy::shared().text("mac.tpl_regen_failed");
              });
}

void TemplatesManagerView::duplicate(const PromptTemplate& item) {
    std::optional<std::string> organizationId;
    if (workspace_) organizationId = workspace_->id;
    runAction(
        [service = service_, item, organizationId]() -> std::expected<void, TemplateFailure> {
            // The returned copy is not needed, because the reload lists it. Only its failure is
            // passed on, in the void form that runAction takes.
            auto copy = service->duplicateTemplate(item, organizationId);
            if (!copy) return std::unexpected(copy.error());
            return {};
        },
        [](const TemplateFailure&) -> std::optional<QString> {
            return KavrelCopy::shared().text("mac.tpl_duplicate_failed");
        });
}

// A failure gets no text, so no banner appears; the reload still runs and the rows show whichever
// default the service reports.
void TemplatesManagerView::makeDefault(const PromptTemplate& item) {
    runAction([service = service_, id = item.id] { return service->setDefaultTemplate(id); },
              [](const TemplateFailure&) -> std::optional<QString> { return std::nullopt; });
}

void TemplatesManagerView::remove(const PromptTemplate& item) {
    runAction([service = service_, id = item.id] { return service->deleteTemplate(id); },
              [](const TemplateFailure& failure) -> std::optional<QString> {
                  // Only a missing right has its own text. Other failures, including those that
                  // are no save error at all, share the general one.
                  const auto* error = saveError(failure);
                  if (error && error->code == TemplateSaveError::Code::notAllowed)
                      return KavrelCopy::shared().text("mac.tpl_delete_no_rights");
                  return KavrelCopy::shared().text("mac.team_remove_failed");
              });
}

void TemplatesManagerView::setErrorText(std::optional<QString> text) {
    // Keeps the existing banner widget when the same failure repeats, as it does with each failed
    // poll while the service cannot be reached.
    if (text == errorText_) return;
    errorText_ = std::move(text);
    rebuildBanners();
}

QString TemplatesManagerView::accessLabel(const PromptTemplate& item, const std::vector<SubTeam>& subTeams) {
    const KavrelCopy& copy = KavrelCopy::shared();
    switch (item.scope) {
        case TemplateScope::system:
            return copy.text("mac.tpl_visible_system");
        case TemplateScope::organization:
        case TemplateScope::user:
            return copy.text("mac.tpl_visible_org");
        case TemplateScope::team:
            break;
    }
    // A team template without any group is labelled like one for the whole organisation.
    if (item.teamIds.empty()) return copy.text("mac.tpl_visible_org");
    QStringList names;
    for (const auto& id : item.teamIds) {
        const auto group =
            std::find_if(subTeams.begin(), subTeams.end(), [&](const SubTeam& team) { return team.id == id; });
        // Ids that match no known group are skipped. With teamIds 1, 2 and 9 and only the groups 1
        // "Sales" and 2 "Care" known, the label names Sales and Care. If none match, the general
        // groups text is used.
        if (group != subTeams.end()) names << QString::fromStdString(group->name);
    }
    if (names.isEmpty()) return copy.text("mac.tpl_visible_groups");
    return QStringLiteral("\u00B7 ") + names.join(QStringLiteral(", "));
}

void TemplatesManagerView::rebuildBanners() {
    // Both banners are built anew from the two optionals, so callers set the text first and then
    // call this. The info banner comes above the error.
    LayoutContent::clear(banners_);
    if (infoText_) {
        auto* banner = new StatusBanner(StatusBanner::Kind::success, *infoText_);
        banner->setObjectName(QStringLiteral("templatesInfoBanner"));
        banners_->addWidget(banner);
    }
    if (errorText_) {
        auto* banner = new StatusBanner(StatusBanner::Kind::warning, *errorText_);
        banner->setObjectName(QStringLiteral("templatesErrorBanner"));
        banners_->addWidget(banner);
    }
}

// Builds the empty card and the group side by side, once. refreshList afterwards only switches
// their visibility and fills rows_.
void TemplatesManagerView::buildList() {
    const KavrelCopy& copy = KavrelCopy::shared();

    emptyCard_ = new KavrelCard(20);
    emptyCard_->setObjectName(QStringLiteral("templatesEmptyCard"));
    emptyCard_->contentLayout()->setSpacing(8);
    auto* heading = new KavrelLabel(copy.text("mac.tpl_none_yet"),
                                    KavrelTextFormat::of(KavrelTextStyle::body).withWeight(600), KavrelColor::textPrimary);
    heading->setWrapping(true);
    emptyCard_->addContent(heading);
    auto* hint = new KavrelLabel(copy.text("mac.tpl_build_first"), KavrelTextStyle::subtext, KavrelColor::textSecondary);
    hint->setWrapping(true);
    emptyCard_->addContent(hint);
    auto* create = new KavrelButton(copy.text("mac.tpl_new"), SecondaryButtonStyle{});
    create->setObjectName(QStringLiteral("templatesEmptyNewButton"));
    connect(create, &QAbstractButton::clicked, this, [this] { presentBuilder(std::nullopt); });
    emptyCard_->contentLayout()->addWidget(create, 0, Qt::AlignLeft);
    listSlot_->addWidget(emptyCard_);

    group_ = new QWidget();
    group_->setObjectName(QStringLiteral("templatesGroup"));
    auto* stack = new QVBoxLayout(group_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
    eyebrow.upperCase = true;
    groupTitle_ = new KavrelLabel(QString(), eyebrow, KavrelColor::textSecondary);
    groupTitle_->setObjectName(QStringLiteral("templatesGroupTitle"));
    stack->addWidget(groupTitle_);
    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt});
    rows_ = new QVBoxLayout(card);
    rows_->setContentsMargins(20, 0, 20, 0);
    rows_->setSpacing(0);
    stack->addWidget(card);
    listSlot_->addWidget(group_);
}

const PromptTemplate* TemplatesManagerView::listed(const std::string& id) const {
    const auto item =
        std::find_if(templates_.begin(), templates_.end(), [&](const PromptTemplate& listed) { return listed.id == id; });
    // The pointer leads into templates_ and holds only until the next listing is applied, so work
    // that runs later must copy what it needs.
    return item == templates_.end() ? nullptr : &*item;
}

TemplateRow* TemplatesManagerView::makeRow(const std::string& id) {
    // The row keeps its actions for life: each acts on the template as it is listed now.
    const auto on = [this, id](auto action) {
        return [this, id, action] {
            // A control used after its template has left the list does nothing.
            if (const PromptTemplate* item = listed(id)) action(*item);
        };
    };
    TemplateRow::Actions actions;
    actions.retry = on([this](const PromptTemplate& item) { retryGeneration(item); });
    actions.edit = on([this](const PromptTemplate& item) { presentBuilder(item); });
    actions.duplicate = on([this](const PromptTemplate& item) { duplicate(item); });
    actions.makeDefault = on([this](const PromptTemplate& item) { makeDefault(item); });
    actions.remove = on([this](const PromptTemplate& item) { remove(item); });
    return new TemplateRow(id, std::move(actions));
}

// Brings the widgets in line with templates_, canManage_, workspace_ and subTeams_, so it must run
// after each change to one of them. It can be repeated: with the same input no row is created,
// removed or moved.
void TemplatesManagerView::refreshList() {
    newButton_->setVisible(canManage_);
    std::vector<PromptTemplate> own;
    // System templates get no row but stay in templates_, so they still count when applyListing
    // looks for a running generation.
    std::copy_if(templates_.begin(), templates_.end(), std::back_inserter(own),
                 [](const PromptTemplate& item) { return item.scope != TemplateScope::system; });
    // Someone who cannot manage sees neither the card nor the group when there are no own
    // templates.
    emptyCard_->setVisible(own.empty() && canManage_);
    group_->setVisible(!own.empty());
    const KavrelCopy& copy = KavrelCopy::shared();
    groupTitle_->setText(workspace_ ? KavrelCopy::fill(copy.text("mac.tpl_from_x"),
                                                       {{u"name", QString::fromStdString(workspace_->name)}})
                                    : copy.text("record.template_scope_organization"));

    // Rows are kept by template id and follow their template in place: an open menu, a
    // focused button or a running animation in one survives every reload.
    std::vector<TemplateRow*> ordered;
    for (const auto& item : own) {
        auto kept = std::find_if(rowList_.begin(), rowList_.end(), [&](TemplateRow* row) { return row->id() == item.id; });
        TemplateRow* row = kept != rowList_.end() ? *kept : makeRow(item.id);
        // Kept and new rows take the same path, so a change of rights or group names reaches
        // existing rows too.
        row->setContent(item, accessLabel(item, subTeams_), canManage_);
        ordered.push_back(row);
    }
    for (TemplateRow* row : rowList_) {
        if (std::find(ordered.begin(), ordered.end(), row) != ordered.end()) continue;
        rows_->removeWidget(row);
        LayoutContent::discard(row);
    }
    // One rule lies between two neighbours: four rows need 3. The test for empty keeps the
    // unsigned size from wrapping round to a huge count at zero rows.
    const std::size_t rules = ordered.empty() ? 0 : ordered.size() - 1;
    while (hairlines_.size() > rules) {
        rows_->removeWidget(hairlines_.back());
        LayoutContent::discard(hairlines_.back());
        hairlines_.pop_back();
    }
    while (hairlines_.size() < rules) hairlines_.push_back(new V7Hairline());

    // Laid out again only when the order or the number of rows changed.
    if (ordered != rowList_ || rows_->count() != int(ordered.size() + rules)) {
        while (rows_->count() > 0) delete rows_->takeAt(0);
        // Shown at once, not a turn of the event loop later.
        const bool shown = rows_->parentWidget()->isVisible();
        const auto place = [this, shown](QWidget* widget) {
            rows_->addWidget(widget);
            if (shown) widget->show();
        };
        // Emptying the layout deleted only its items, not the widgets, so kept rows are simply
        // added again. Three rows give row, rule, row, rule, row.
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            if (i > 0) place(hairlines_[i - 1]);
            place(ordered[i]);
        }
    }
    // Replaced last, because the search for kept rows, the discarding and the order check above
    // all read the old list.
    rowList_ = std::move(ordered);
}

// Null for an unknown id and also for a system template, which is in templates_ but has no row.
TemplateRow* TemplatesManagerView::row(const std::string& id) const {
    const auto found = std::find_if(rowList_.begin(), rowList_.end(), [&](TemplateRow* row) { return row->id() == id; });
    return found == rowList_.end() ? nullptr : *found;
}

}  // namespace kavrel
