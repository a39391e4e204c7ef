/*
 * Holds the main window together by turning model signals into what is on screen. Section changes
 * from the sidebar, the menu or the model end in showSelection(), which marks the row and swaps
 * the content. A phase change decides between that layout and the recording flow, and closes the
 * menu when the flow takes over. The workspace name is loaded once, on first show, and handed to
 * the footer and an open menu. Stacking matters: the flow lies lowest, and a current modal is
 * raised above the menu.
 */
#include "Kavrel/Features/Shell/MainWindowView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouterView.hpp"
#include "Kavrel/DesignSystem/KavrelOverlayClaims.hpp"
#include "Kavrel/Features/Shell/FooterMenuPanel.hpp"
#include "Kavrel/Features/Shell/MainWindowSections.hpp"
#include "Kavrel/Features/Shell/MainWindowSidebar.hpp"
#include "Kavrel/Features/Shell/WorkspaceFooter.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Support/SupportContact.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"
#include "KavrelCore/Updates/UpdateService.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel {

/// Over the whole window while the footer menu is open: a click anywhere closes the menu.
class MainWindowView::MenuLayer final : public QWidget {
    Q_OBJECT
public:
    MenuLayer(std::function<void()> close, QWidget* parent) : QWidget(parent), close_(std::move(close)) {
        setObjectName(QStringLiteral("footerMenuLayer"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Accepting the press keeps it from passing on to the parent widget. The callback closes
        // the menu while this handler is still running, which works because the layer is removed
        // with deleteLater().
        event->accept();
        close_();
    }

private:
    std::function<void()> close_;
};

namespace {

std::optional<QString> workspaceNameOf(const std::optional<TeamSnapshot>& snapshot) {
    // Both a missing snapshot and a snapshot without a workspace count as no name.
    if (!snapshot || !snapshot->workspace) return std::nullopt;
    return QString::fromStdString(snapshot->workspace->name);
}

}  // namespace

MainWindowView::MainWindowView(AppModel& model, MainWindowHooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), hooks_(std::move(hooks)), modals_(new KavrelModalRouter(this)) {
    setObjectName(QStringLiteral("mainWindowView"));
    setAttribute(Qt::WA_StyledBackground, false);
    // It paints every pixel of its own: the window's canvas under it is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    sidebarLayout_ = new QWidget(this);
    sidebarLayout_->setObjectName(QStringLiteral("sidebarLayout"));
    auto* row = new QHBoxLayout(sidebarLayout_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new MainWindowSidebar(model_, [this](SidebarSection section) { select(section); });
    row->addWidget(sidebar_);
    auto* rule = new QWidget;
    rule->setObjectName(QStringLiteral("sidebarRule"));
    rule->setFixedWidth(1);
    // The one-pixel rule is a plain widget whose paint event is handled in eventFilter(), which
    // finds it by its object name.
    rule->installEventFilter(this);
    row->addWidget(rule);
    contentArea_ = new QWidget;
    contentArea_->setObjectName(QStringLiteral("contentArea"));
    auto* contentLayout = new QVBoxLayout(contentArea_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(contentArea_, 1);

    connect(sidebar_->footer(), &QAbstractButton::clicked, this, [this] { setFooterMenuOpen(!footerMenuOpen_); });

    // Created after the sidebar layout, so as a later sibling it starts above it.
    routerView_ = new KavrelModalRouterView(modals_, this);

    KavrelModalHost::Options options;
    options.title = KavrelCopy::shared().text("mac.whats_new_title");
    options.maxWidth = 384;
    options.dismissible = true;
    // "Top, verder" is what the dialog is for: Return presses it from the start.
    options.defaultAction = 0;
    // Clearing the model's notes leads through unseenNotesChanged to syncWhatsNew(), which takes
    // the dialog away. The button does not close it directly.
    auto markSeen = [this] {
        model_.env().updateService()->markReleaseNotesSeen();
        model_.setUnseenNotes({});
    };
    whatsNew_ = kavrelModal(
        this, options, [this] { return MainWindowSections::makeWhatsNew(model_.unseenNotes(), hooks_.openLink); },
        [markSeen] {
            auto* button = new KavrelButton(KavrelCopy::shared().text("mac.whats_new_cta"),
                                            KavrelButtonStyle{KavrelButtonVariant::primary, KavrelButtonSize::m, true});
            button->setObjectName(QStringLiteral("whatsNewButton"));
            button->setAccessibleName(button->text());
            QObject::connect(button, &KavrelButton::clicked, button, markSeen);
            return QList<QWidget*>{button};
        },
        markSeen);

    connect(&model_, &AppModel::phaseChanged, this, &MainWindowView::phaseChanged);
    connect(&model_, &AppModel::requestedSectionChanged, this, &MainWindowView::consumeRequestedSection);
    connect(&model_, &AppModel::unseenNotesChanged, this, &MainWindowView::syncWhatsNew);
    connect(&model_, &AppModel::profileChanged, this, &MainWindowView::sectionsMayHaveChanged);
    connect(&model_, &AppModel::isSignedInChanged, this, &MainWindowView::sectionsMayHaveChanged);

    // The signals connected above report later changes, so the present state has to be applied
    // once by hand.
    sidebar_->present(model_.visibleSidebarSections(), selection_);
    phaseChanged();
    syncWhatsNew();
}

MainWindowView::~MainWindowView() {
    // The application's event filter and the overlay claim outlive this widget unless they are
    // given back here. The task is joined because it holds a raw pointer to this object as the
    // receiver of its result.
    removeEscapeMonitor();
    workspaceTask_.cancelAndJoin();
}

void MainWindowView::select(SidebarSection section) {
    selection_ = section;
    showSelection();
}

void MainWindowView::showSelection() {
    sidebar_->present(model_.visibleSidebarSections(), selection_);
    // Choosing the section already on screen keeps its widget, and with it the state of that
    // screen. The content is rebuilt if the section differs or the widget is gone.
    if (content_ && contentSection_ == selection_) return;
    if (content_) {
        contentArea_->layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = MainWindowSections::makeContent(selection_, model_, *modals_, hooks_, contentArea_);
    contentSection_ = selection_;
    contentArea_->layout()->addWidget(content_);
    content_->show();
}

void MainWindowView::sectionsMayHaveChanged() {
    const auto sections = model_.visibleSidebarSections();
    // If the selected section is no longer visible, for example team after a change of profile,
    // the selection falls back to home before anything is shown.
    if (std::find(sections.begin(), sections.end(), selection_) == sections.end()) selection_ = SidebarSection::home;
    showSelection();
}

void MainWindowView::consumeRequestedSection() {
    const auto requested = model_.requestedSection();
    if (!requested) return;
    // Cleared before the section is applied: a change signal raised by this call comes back into
    // this method, finds no request and returns.
    model_.setRequestedSection(std::nullopt);
    const auto sections = model_.visibleSidebarSections();
    const bool visible = std::find(sections.begin(), sections.end(), *requested) != sections.end();
    select(visible ? *requested : SidebarSection::home);
}

void MainWindowView::phaseChanged() {
    const bool covered = presentsFlowOverlay(model_.phase());
    if (covered) {
        // The flow takes the window: the menu closes so Escape goes to the flow.
        setFooterMenuOpen(false);
        if (!flow_) {
            flow_ = MainWindowSections::makeRecordingFlow(model_, *modals_, this);
            flow_->setGeometry(rect());
        }
        sidebarLayout_->hide();
        flow_->show();
        // Lowered beneath its siblings so that dialogs can still appear over it. The sidebar
        // layout is hidden, so it does not cover the flow.
        flow_->lower();
    } else {
        if (flow_) {
            flow_->hide();
            flow_->deleteLater();
            // deleteLater() leaves the pointer set until the event loop runs. Without this reset,
            // a new flow starting before then would reuse the widget about to be deleted.
            flow_ = nullptr;
        }
        sidebarLayout_->show();
        // When the window starts covered by the flow, the content is first built here, once the
        // flow has ended.
        if (!content_) showSelection();
    }
    update();
}

void MainWindowView::setFooterMenuOpen(bool open) {
    // A request to open during the flow becomes a request to close, which does nothing if the menu
    // is already closed.
    if (open && presentsFlowOverlay(model_.phase())) open = false;
    if (open == footerMenuOpen_) return;
    footerMenuOpen_ = open;
    if (open) {
        // The flag ties the claim and the filter together, so each is taken once and given back
        // once.
        if (!escapeMonitor_) {
            KavrelOverlayClaims::claim();
            qApp->installEventFilter(this);
            escapeMonitor_ = true;
        }
        menuLayer_ = new MenuLayer([this] { setFooterMenuOpen(false); }, this);
        menuLayer_->setGeometry(rect());
        menuPanel_ = new FooterMenuPanel(
            model_, workspaceName_, [this] { setFooterMenuOpen(false); },
            [this](SidebarSection section) {
                // The menu closes first, but its panel lives until the event loop runs, so this
                // callback can finish even though it was called from one of the panel's rows.
                setFooterMenuOpen(false);
                select(section);
            },
            [this] {
                const QString address = QString::fromUtf8(SupportContact::email.data(), qsizetype(SupportContact::email.size()));
                if (hooks_.openLink) hooks_.openLink(QUrl(QStringLiteral("mailto:") + address));
            },
            hooks_.checkForUpdates, menuLayer_);
        menuLayer_->show();
        menuLayer_->raise();
        placeMenu();
        menuPanel_->show();
        // The layer has just been raised over everything, so a modal that is showing must be put
        // back on top.
        if (routerView_->current()) routerView_->current()->raise();
    } else {
        removeEscapeMonitor();
        if (menuLayer_) {
            menuLayer_->hide();
            menuLayer_->deleteLater();
        }
        // Both pointers are cleared at once so that placeMenu() and setWorkspaceName() leave the
        // closing menu alone. The panel is a child of the layer and is deleted with it.
        menuLayer_ = nullptr;
        menuPanel_ = nullptr;
    }
}

void MainWindowView::placeMenu() {
    if (!menuLayer_ || !menuPanel_) return;
    menuLayer_->setGeometry(rect());
    menuPanel_->adjustSize();
    const int footerHeight = sidebar_->footer()->height();
    // The menu overlaps the footer's top by 4. With a footer of 64 the raise is 60, so in a window
    // 700 high a menu of 240 sits at y = 400.
    const int raise = std::max(0, footerHeight - 8 + 4);
    menuPanel_->move(8, height() - raise - menuPanel_->height());
}

void MainWindowView::removeEscapeMonitor() {
    // Closing the menu and destroying the view both come here; the flag makes a second call
    // harmless.
    if (!escapeMonitor_) return;
    escapeMonitor_ = false;
    if (qApp) qApp->removeEventFilter(this);
    KavrelOverlayClaims::release();
}

bool MainWindowView::eventFilter(QObject* watched, QEvent* event) {
    if (watched->objectName() == QLatin1String("sidebarRule") && event->type() == QEvent::Paint) {
        auto* rule = static_cast<QWidget*>(watched);
        QPainter painter(rule);
        painter.fillRect(rule->rect(), KavrelColor::hairline.color());
        return true;
    }
    // While the menu is open the filter sees the whole application's events. The widget check
    // passes over key events sent to other objects, such as native window objects. Returning true
    // keeps Escape from the focused widget.
    if (escapeMonitor_ && event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        setFooterMenuOpen(false);
        return true;
    }
    return false;
}

void MainWindowView::syncWhatsNew() { whatsNew_->setPresented(!model_.unseenNotes().empty()); }

void MainWindowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A section requested before the window was shown, even before the signal was connected, is
    // picked up here.
    consumeRequestedSection();
    if (!workspaceLoadStarted_) {
        workspaceLoadStarted_ = true;
        loadWorkspaceName();
    }
}

void MainWindowView::loadWorkspaceName() {
    auto teamCenter = model_.env().teamCenter();
    if (!teamCenter) return;
    // The cached name shows at once, while the refresh below may take time.
    if (auto cached = teamCenter->snapshot()) setWorkspaceName(workspaceNameOf(cached));
    QPointer<MainWindowView> self(this);
    workspaceTask_ = Task([teamCenter, self, receiver = static_cast<QObject*>(this)] {
        auto fresh = teamCenter->refresh(false);
        // A failed refresh keeps the name already shown. A fresh snapshot without a workspace
        // clears it.
        if (!fresh || Task::isCurrentCancelled()) return;
        // The queued call runs in the thread of the receiver, where widgets may be touched.
        QMetaObject::invokeMethod(receiver, [self, name = workspaceNameOf(fresh)] {
            if (!self) return;
            self->setWorkspaceName(name);
            // A new snapshot may change the user's role, and with it the sections.
            self->sectionsMayHaveChanged();
        }, Qt::QueuedConnection);
    });
}

void MainWindowView::setWorkspaceName(std::optional<QString> name) {
    workspaceName_ = std::move(name);
    sidebar_->footer()->setWorkspaceName(workspaceName_);
    if (menuPanel_) {
        menuPanel_->setWorkspaceName(workspaceName_);
        // A name that arrives or goes changes the menu's height, so its top must be worked out
        // again to keep the bottom edge in place.
        placeMenu();
    }
}

void MainWindowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sidebarLayout_->setGeometry(rect());
    if (flow_) flow_->setGeometry(rect());
    placeMenu();
}

void MainWindowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KavrelColor::canvas.color());
}

}  // namespace kavrel

#include "MainWindowView.moc"
