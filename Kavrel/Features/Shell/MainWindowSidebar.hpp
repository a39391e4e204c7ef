#pragma once

#include "Kavrel/Model/SidebarSection.hpp"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class V7NavRow;
class WorkspaceFooter;

/// The main window's fixed-width column: the wordmark, one row per visible section and, at the
/// bottom, the workspace footer.
class MainWindowSidebar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 216;

    MainWindowSidebar(AppModel& model, std::function<void(SidebarSection)> choose, QWidget* parent = nullptr);

    /// Rebuilds the rows when the sections changed, and marks the selected one.
    void present(const std::vector<SidebarSection>& sections, SidebarSection selection);
    const std::vector<SidebarSection>& sections() const { return sections_; }
    V7NavRow* row(SidebarSection section) const;
    WorkspaceFooter* footer() const { return footer_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(SidebarSection)> choose_;
    QVBoxLayout* rows_;
    std::vector<SidebarSection> sections_;
    std::map<SidebarSection, V7NavRow*> rowBySection_;
    WorkspaceFooter* footer_;
};

}  // namespace kavrel
