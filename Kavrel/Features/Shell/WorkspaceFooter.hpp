#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <optional>

namespace kavrel {

class AppModel;
class InitialSquare;
class KavrelLabel;

/// The bottom of the sidebar: the user's initials and name and, when there is one, the
/// organisation's name. A click opens or closes the footer menu.
class WorkspaceFooter final : public KavrelPressable {
    Q_OBJECT
public:
    explicit WorkspaceFooter(AppModel& model, QWidget* parent = nullptr);

    void setWorkspaceName(const std::optional<QString>& name);
    QString initials() const;
    KavrelLabel* nameLabel() const { return name_; }
    KavrelLabel* workspaceLabel() const { return workspace_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    QWidget* badgeHolder_;
    InitialSquare* badge_ = nullptr;
    QString shownInitials_;
    KavrelLabel* name_;
    KavrelLabel* workspace_;
};

}  // namespace kavrel
