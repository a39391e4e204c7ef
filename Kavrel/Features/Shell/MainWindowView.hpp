#pragma once

#include "Kavrel/Features/Shell/FooterMenuPanel.hpp"
#include "Kavrel/Features/Shared/MainWindowHooks.hpp"
#include "Kavrel/Model/SidebarSection.hpp"
#include "KavrelCore/Support/Task.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kavrel {

class AppModel;
class FooterMenuPanel;
class KavrelModalModifier;
class KavrelModalRouter;
class KavrelModalRouterView;
class MainWindowSidebar;

/// What a signed-in user sees in the main window: the sidebar beside the selected section or,
/// while a recording is in its flow, the recording flow over the whole window. It owns the
/// window's modal presenter, shows the what's-new dialog while there are unseen release notes,
/// and opens the footer menu.
class MainWindowView final : public QWidget {
    Q_OBJECT
public:
    MainWindowView(AppModel& model, MainWindowHooks hooks, QWidget* parent = nullptr);
    ~MainWindowView() override;

    AppModel& model() const { return model_; }
    KavrelModalRouter& modals() const { return *modals_; }
    SidebarSection selection() const { return selection_; }
    void select(SidebarSection section);
    /// The content of the selected section.
    QWidget* content() const { return content_; }
    /// The recording flow, while it covers the window.
    QWidget* recordingFlow() const { return flow_; }
    MainWindowSidebar* sidebar() const { return sidebar_; }
    const std::optional<QString>& workspaceName() const { return workspaceName_; }

    bool isFooterMenuOpen() const { return footerMenuOpen_; }
    void setFooterMenuOpen(bool open);
    FooterMenuPanel* footerMenu() const { return menuPanel_; }
    KavrelModalModifier* whatsNew() const { return whatsNew_; }

    /// Applies a section the model asks for, when it is one of the visible sections; the
    /// dashboard otherwise. The request is cleared either way.
    void consumeRequestedSection();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class MenuLayer;

    void phaseChanged();
    void sectionsMayHaveChanged();
    void showSelection();
    void loadWorkspaceName();
    void setWorkspaceName(std::optional<QString> name);
    void removeEscapeMonitor();
    void placeMenu();
    void syncWhatsNew();

    AppModel& model_;
    MainWindowHooks hooks_;
    KavrelModalRouter* modals_;
    SidebarSection selection_ = SidebarSection::home;
    bool footerMenuOpen_ = false;
    bool escapeMonitor_ = false;
    std::optional<QString> workspaceName_;
    bool workspaceLoadStarted_ = false;
    Task workspaceTask_;

    QWidget* sidebarLayout_;
    MainWindowSidebar* sidebar_;
    QWidget* contentArea_;
    QPointer<QWidget> content_;
    std::optional<SidebarSection> contentSection_;
    QPointer<QWidget> flow_;
    QPointer<MenuLayer> menuLayer_;
    QPointer<FooterMenuPanel> menuPanel_;
    KavrelModalRouterView* routerView_;
    KavrelModalModifier* whatsNew_;
};

}  // namespace kavrel
