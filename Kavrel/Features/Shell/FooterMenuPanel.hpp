#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/Model/SidebarSection.hpp"

#include <QWidget>

#include <functional>
#include <optional>

namespace kavrel {

class AppModel;
class KavrelLabel;

/// The small floating menu above the sidebar's footer: the organisation's name, then invite,
/// templates (both for managers and users without an organisation), settings, the update check
/// (when given one), help and sign out. Every row closes the menu before it acts.
class FooterMenuPanel final : public QWidget {
    Q_OBJECT
public:
    /// The panel's width, unless a row needs more to show its title whole.
    static constexpr int panelWidth = 200;

    FooterMenuPanel(AppModel& model, const std::optional<QString>& workspaceName, std::function<void()> close,
                    std::function<void(SidebarSection)> navigate, std::function<void()> help,
                    std::function<void()> checkForUpdates = {}, QWidget* parent = nullptr);

    /// The row titles, top to bottom.
    QStringList rowTitles() const;
    /// The organisation's name over the rows; none hides the header. It may arrive while the menu is open.
    void setWorkspaceName(const std::optional<QString>& name);
    /// The name in the header; empty while none shows.
    QString workspaceName() const;

private:
    QWidget* header_;
    KavrelLabel* headerName_;
};

/// One row of the footer menu: a one-line title with a hover background.
class FooterMenuRow final : public KavrelPressable {
    Q_OBJECT
public:
    FooterMenuRow(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { update(); }
};

}  // namespace kavrel
