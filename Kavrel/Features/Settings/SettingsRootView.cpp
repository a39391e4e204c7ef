/*
 * Puts a navigation column beside a page area and keeps the two in step. Row clicks, the model's
 * section requests and the first opening all end in select, which marks the row, throws the old
 * page away and builds the new one with makePage. The constructor has to create the rows and the
 * page column before the first select, because that call writes to both. Mail and sign-out leave
 * the screen through the hooks and the modal router, without touching the page on show.
 */
#include "Kavrel/Features/Settings/SettingsRootView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/DesignSystem/V7NavRow.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Settings/AudioSettingsView.hpp"
#include "Kavrel/Features/Settings/NotificationsSettingsView.hpp"
#include "Kavrel/Features/Settings/PreferencesView.hpp"
#include "Kavrel/Features/Settings/ProfileSettingsView.hpp"
#include "Kavrel/Features/Settings/ReportOptionsSettingsView.hpp"
#include "Kavrel/Features/Settings/SettingsComingSoonPages.hpp"
#include "Kavrel/Features/Settings/SettingsText.hpp"
#include "Kavrel/Features/Settings/SupportMail.hpp"
#include "Kavrel/Features/Settings/ThemeSettingsView.hpp"
#include "Kavrel/Features/Settings/UpdatesSettingsView.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Native/DesktopSession.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel {

namespace {

constexpr int navWidth = 244;
// The column's own margins count towards this width, so a page gets at most 496 - 24 - 24 = 448.
constexpr int pageMaxWidth = 496;

/// `content` with space around it; a label draws its own text and ignores contents margins.
QWidget* padded(QWidget* content, QMargins margins) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->addWidget(content);
    return holder;
}

Lucide iconOf(SettingsSection section) {
    switch (section) {
        case SettingsSection::preferences: return Lucide::slidersHorizontal;
        case SettingsSection::theme: return Lucide::monitor;
        case SettingsSection::audio: return Lucide::audioWaveform;
        case SettingsSection::profile: return Lucide::user;
        case SettingsSection::calendar: return Lucide::calendar;
        case SettingsSection::notifications: return Lucide::bell;
        case SettingsSection::reportOptions: return Lucide::fileText;
        case SettingsSection::connectors: return Lucide::puzzle;
        case SettingsSection::updates: return Lucide::circleArrowDown;
    }
    // Reached only by a value outside the listed sections; having no default case lets the
    // compiler warn when a new section lacks an icon.
    return Lucide::slidersHorizontal;
}

QString sectionName(SettingsSection section) {
    const auto name = toString(section);
    // The length goes along with the pointer, so the name needs no terminating zero.
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

/// The 1-point line between the navigation and the page.
class Hairline final : public QWidget {
    Q_OBJECT
public:
    Hairline() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KavrelColor::hairline.color()); }
};

/// The page area's `canvas` background.
class Canvas final : public QWidget {
    Q_OBJECT
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KavrelColor::canvas.color()); }
};

KavrelScrollArea* bareScrollArea() {
    auto* scroll = new KavrelScrollArea;
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

}  // namespace

// The one source for the order of the navigation and for which sections can be opened:
// makeNavigation draws these groups, and visibleSections flattens them for the checks in select
// and applyRequestedSection. A section left out here gets no row and cannot be selected.
std::vector<SettingsRootView::NavGroup> SettingsRootView::navGroups() {
    std::vector<NavGroup> groups{
        {std::nullopt,
         {SettingsSection::preferences, SettingsSection::theme, SettingsSection::audio, SettingsSection::notifications,
          SettingsSection::updates}},
        {"record.more_options_label",
         {SettingsSection::reportOptions, SettingsSection::calendar, SettingsSection::connectors}},
        {"account.heading", {SettingsSection::profile}},
    };
    // Keeps a heading from standing over no rows. All three groups above have entries, so nothing
    // is dropped with the lists as they are.
    std::erase_if(groups, [](const NavGroup& group) { return group.sections.empty(); });
    return groups;
}

std::vector<SettingsSection> SettingsRootView::visibleSections() {
    std::vector<SettingsSection> sections;
    // Joins the groups in display order, so updates is followed by reportOptions and profile comes
    // last.
    for (const auto& group : navGroups()) sections.insert(sections.end(), group.sections.begin(), group.sections.end());
    return sections;
}

// The same text serves as the navigation row's label, its accessible name and the title over the
// page, so the three cannot drift apart.
QString SettingsRootView::title(SettingsSection section) {
    const auto& copy = KavrelCopy::shared();
    switch (section) {
        case SettingsSection::preferences: return copy.text("mac.settings_preferences");
        case SettingsSection::theme: return copy.text("mac.settings_theme");
        case SettingsSection::audio: return copy.text("mac.settings_audio");
        case SettingsSection::profile: return copy.text("settings.menu_account");
        case SettingsSection::calendar: return copy.text("mac.settings_calendar");
        case SettingsSection::notifications: return copy.text("settings.menu_notifications");
        case SettingsSection::reportOptions: return copy.text("settings.menu_report_options");
        case SettingsSection::connectors: return copy.text("mac.settings_connectors");
        case SettingsSection::updates: return copy.text("mac.settings_updates");
    }
    return {};
}

SettingsRootView::SettingsRootView(AppModel& model, KavrelModalRouter& modals, MainWindowHooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), modals_(modals), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("settingsRootView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeNavigation());
    row->addWidget(new Hairline);

    auto* area = new Canvas;
    area->setObjectName(QStringLiteral("settingsPageArea"));
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = bareScrollArea();
    scroll->setObjectName(QStringLiteral("settingsPageScroll"));
    auto* holder = new QWidget;
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("settingsPageColumn"));
    column->setMaximumWidth(pageMaxWidth);
    // The column has the only stretch factor, so it takes the whole width until it reaches its
    // maximum; what is left is then split between the two spacers. In an area 800 wide the column
    // is 496 and each side gets (800 - 496) / 2 = 152.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    pageColumn_ = new QVBoxLayout(column);
    pageColumn_->setContentsMargins(24, 24, 24, 24);
    pageColumn_->setSpacing(16);
    scroll->setContent(holder);
    areaLayout->addWidget(scroll);
    row->addWidget(area, 1);

    // A waiting request is served first, so the default page is not built just to be replaced. If
    // no page came of it, because there was no request or its section is not visible, the next
    // line opens section_, which still holds the preferences.
    applyRequestedSection();
    if (!page_) select(section_);
    connect(&model_, &AppModel::requestedSettingsSectionChanged, this, &SettingsRootView::applyRequestedSection);
}

// Runs once, from the constructor, and fills rows_ and navScroll_, which select uses afterwards.
// The texts are read here and are not refreshed later.
QWidget* SettingsRootView::makeNavigation() {
    const auto& copy = KavrelCopy::shared();
    auto* nav = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 0, std::nullopt, std::nullopt});
    nav->setObjectName(QStringLiteral("settingsNav"));
    nav->setFixedWidth(navWidth);
    auto* outer = new QVBoxLayout(nav);
    outer->setContentsMargins(12, 16, 12, 16);
    outer->setSpacing(8);

    navScroll_ = bareScrollArea();
    navScroll_->setObjectName(QStringLiteral("settingsNavScroll"));
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 0, 8, 0);
    rows->setSpacing(2);

    rows->addWidget(padded(SettingsText::eyebrow(copy.text("dashboard.menu_settings")), QMargins(10, 24, 10, 10)));
    for (const auto& group : navGroups()) {
        if (group.headingKey) {
            auto* groupHeading = SettingsText::eyebrow(copy.text(*group.headingKey));
            // The copy key becomes part of the object name, as in
            // "settingsNavHeading-account.heading".
            groupHeading->setObjectName(QStringLiteral("settingsNavHeading-") + QString::fromLatin1(*group.headingKey));
            rows->addWidget(padded(groupHeading, QMargins(10, 20, 10, 6)));
        }
        for (const SettingsSection section : group.sections) {
            // section_ still has its initial value here, so the preferences row starts out marked;
            // select moves the mark from then on.
            auto* navRow = new V7NavRow(title(section), QString(), section == section_, iconOf(section), false,
                                        [this, section] { select(section); });
            navRow->setObjectName(QStringLiteral("settingsNav-") + sectionName(section));
            navRow->setAccessibleName(title(section));
            // The map only refers to the row, which belongs to the widget tree once it is in the
            // layout. select goes through this map to move the mark.
            rows_[section] = navRow;
            rows->addWidget(navRow);
        }
    }
    rows->addSpacing(16);
    // The two mail rows start an action and open no page. They stay out of rows_, so select never
    // marks them.
    auto* feedback = new V7NavRow(copy.text("settings.menu_feedback"), QString(), false, Lucide::messageSquare, true,
                                  [this] { sendFeedback(); });
    feedback->setObjectName(QStringLiteral("settingsFeedbackRow"));
    feedback->setAccessibleName(copy.text("settings.menu_feedback"));
    rows->addWidget(feedback);
    auto* problem = new V7NavRow(copy.text("settings.menu_problem"), QString(), false, Lucide::lifeBuoy, true,
                                 [this] { reportProblem(); });
    problem->setObjectName(QStringLiteral("settingsProblemRow"));
    problem->setAccessibleName(copy.text("settings.menu_problem"));
    rows->addWidget(problem);
    rows->addStretch(1);
    navScroll_->setContent(list);
    outer->addWidget(navScroll_, 1);

    // Sign-out and the version go into the outer layout, below the scroll area, so they stay in
    // view however far the list is scrolled.
    auto* logout = new PlainButton(copy.text("account.logout"), [this] { confirmSignOut(); });
    logout->setObjectName(QStringLiteral("settingsLogoutButton"));
    logout->setFace({std::nullopt, KavrelColor::pressed, std::nullopt, 18});
    logout->setMinimumHeight(36);
    auto* face = new QHBoxLayout(logout);
    face->setContentsMargins(16, 0, 16, 0);
    face->setSpacing(8);
    // The stretches on both sides centre the icon and the text as a pair.
    face->addStretch(1);
    face->addWidget(new KavrelIcon(Lucide::logOut, 16, KavrelColor::textDanger));
    face->addWidget(new KavrelLabel(copy.text("account.logout"), KavrelTextStyle::buttonLabel, KavrelColor::textDanger));
    face->addStretch(1);
    outer->addWidget(logout);

    auto* version = new KavrelLabel(
        copy.text("mac.version_label", {{u"version", QString::fromStdString(model_.env().config().appVersion())}}),
        KavrelTextStyle::caption, KavrelColor::textTertiary);
    version->setObjectName(QStringLiteral("settingsVersionLine"));
    version->setAlignment(Qt::AlignHCenter);
    outer->addWidget(version);
    return nav;
}

// Gives null for a section without a row, so callers have to check the result.
V7NavRow* SettingsRootView::navRow(SettingsSection section) const {
    const auto found = rows_.find(section);
    return found == rows_.end() ? nullptr : found->second;
}

// Safe to call with the section already on show: the page is then kept along with whatever state
// it holds. A section that the navigation does not list is replaced by the preferences.
void SettingsRootView::select(SettingsSection section) {
    const auto sections = visibleSections();
    if (std::find(sections.begin(), sections.end(), section) == sections.end()) section = SettingsSection::preferences;
    // The missing page counts as a change, since the first call may ask for the very value
    // section_ starts with, and without this test no page would be built.
    const bool changed = section != section_ || !page_;
    section_ = section;
    // Done before the early return, so the marks are put right even when the page stays.
    for (const auto& [rowSection, row] : rows_) row->setSelected(rowSection == section_);
    if (!changed) return;

    // The old page leaves the column at once and is deleted later (it may be what asked for the change).
    LayoutContent::clear(pageColumn_);
    title_ = new V7Title(title(section_), QString(), std::nullopt, 28, false, 20);
    title_->setObjectName(QStringLiteral("settingsPageTitle"));
    page_ = makePage(section_);
    // A page that names itself keeps its name, as the theme page does with "themeSettingsView";
    // the others get the general one.
    page_->setObjectName(page_->objectName().isEmpty() ? QStringLiteral("settingsPage") : page_->objectName());
    pageColumn_->addWidget(title_);
    pageColumn_->addWidget(page_);
    // Takes up the spare height, so a short page stays at the top of the column.
    pageColumn_->addStretch(1);
    // Widgets added to a parent that is already on screen are not visible at once by themselves.
    title_->show();
    page_->show();
    // A request from elsewhere in the program can select a row that is scrolled out of view. With
    // margins of 0 the list moves no further than it must.
    if (auto* row = navRow(section_)) navScroll_->ensureWidgetVisible(row, 0, 0);
}

QWidget* SettingsRootView::makePage(SettingsSection section) {
    // The store is dereferenced before the section is looked at, so the environment must have one
    // for every page. The pages for theme and notifications receive it by reference; the theme
    // page keeps that reference, so the store has to outlive it.
    KeyValueStore& defaults = *model_.env().keyValueStore();
    switch (section) {
        case SettingsSection::preferences: return new PreferencesView(model_);
        case SettingsSection::theme: return new ThemeSettingsView(defaults);
        case SettingsSection::audio: return new AudioSettingsView(model_);
        case SettingsSection::profile: return new ProfileSettingsView(model_, modals_, model_.env().profileService());
        case SettingsSection::calendar: return SettingsComingSoonPages::calendar();
        case SettingsSection::notifications: {
            // On Wayland the page says what detection cannot see there.
            const auto session =
                DesktopSession::read([this](const std::string& name) { return model_.env().environmentValue(name); });
            // The session is read each time this page is built, and only its Wayland flag is
            // handed on.
            return new NotificationsSettingsView(defaults, session.wayland);
        }
        case SettingsSection::reportOptions: return new ReportOptionsSettingsView(model_);
        case SettingsSection::connectors: return SettingsComingSoonPages::connectors();
        case SettingsSection::updates: return new UpdatesSettingsView(model_, hooks_);
    }
    // select uses the result without a null check, so a value outside the listed sections still
    // has to give a widget.
    return new QWidget;
}

// Serves the model's request once. If clearing the request sends the change signal again, the
// nested call finds no request and returns, so there is no loop.
void SettingsRootView::applyRequestedSection() {
    const auto requested = model_.requestedSettingsSection();
    if (!requested) return;
    const auto sections = visibleSections();
    // Unlike select, this does not fall back to the preferences: an unlisted section leaves the
    // current page alone, and the request stays in the model.
    if (std::find(sections.begin(), sections.end(), *requested) == sections.end()) return;
    select(*requested);
    // Cleared only after the page is open. Otherwise a settings view created later would find the
    // old request in its constructor and open that section again.
    model_.setRequestedSettingsSection(std::nullopt);
}

void SettingsRootView::openMail(const QString& subject, const std::optional<QString>& body) {
    const QUrl url = SupportMail::url(subject, body);
    // Without a valid address or a link hook the click does nothing, and the user gets no message.
    if (!url.isValid() || !hooks_.openLink) return;
    hooks_.openLink(url);
}

void SettingsRootView::sendFeedback() {
    // No body is passed, so the mail address carries only a subject.
    openMail(KavrelCopy::shared().text("settings.feedback_subject"), std::nullopt);
}

void SettingsRootView::reportProblem() {
    // The version is read when the row is clicked and added to the body, so the report names the
    // build it came from.
    openMail(KavrelCopy::shared().text("settings.problem_subject"),
             SupportMail::problemReportBody(QString::fromStdString(model_.env().config().appVersion())));
}

void SettingsRootView::confirmSignOut() {
    // The dialog's functions capture guarded pointers and not the settings view, so they do not
    // depend on this screen still existing. Each pointer turns null when its object is deleted.
    QPointer<KavrelModalRouter> router(&modals_);
    QPointer<AppModel> model(&model_);
    modals_.present([router, model](QWidget* parent) -> QWidget* {
        const auto& copy = KavrelCopy::shared();
        KavrelModalHost::Options options;
        options.title = copy.text("account.logout");
        options.description = copy.text("account.logout_confirm");
        options.maxWidth = 408;
        options.dismissible = true;
        // One way out shared by the confirm button, the cancel button and the dialog host. It does
        // nothing once the router is gone.
        auto close = [router] {
            if (router) router->dismiss();
        };
        auto* confirm = new KavrelButton(copy.text("account.logout_sheet_confirm"),
                                         KavrelButtonStyle{KavrelButtonVariant::destructive, KavrelButtonSize::xl, true});
        confirm->setObjectName(QStringLiteral("confirmSignOutButton"));
        confirm->setAccessibleName(confirm->text());
        auto* cancel = new KavrelButton(copy.text("account.logout_sheet_cancel"),
                                        KavrelButtonStyle{KavrelButtonVariant::ghost, KavrelButtonSize::m, true});
        cancel->setObjectName(QStringLiteral("cancelSignOutButton"));
        cancel->setAccessibleName(cancel->text());
        QObject::connect(confirm, &QAbstractButton::clicked, confirm, [close, model] {
            close();
            // After the dialog has gone; the model may be gone by then.
            QTimer::singleShot(0, model.data(), [model] {
                if (model) model->signOut();
            });
        });
        QObject::connect(cancel, &QAbstractButton::clicked, cancel, close);
        auto* host = new KavrelModalHost(options, close, nullptr, {confirm, cancel}, parent);
        host->setObjectName(QStringLiteral("signOutModal"));
        return host;
    });
}

}  // namespace kavrel

#include "SettingsRootView.moc"
