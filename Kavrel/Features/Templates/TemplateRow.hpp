#pragma once

#include "KavrelCore/Templates/PromptTemplate.hpp"

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QAction;
class QMenu;

namespace kavrel {

class KavrelIcon;
class KavrelLabel;
class KavrelLoadingDots;
class PillTag;
class PlainButton;
class TemplateStatusChip;

/// One template in the manager's list: icon, name with its default tag and status chip, the
/// description and who sees it, the generation error, and for managers the retry and edit
/// buttons and the menu with duplicate, make default and delete.
///
/// A row stands for one template id for its whole life and follows that template's later
/// states in place, so an open menu or a focused button survives a reload of the list.
class TemplateRow final : public QWidget {
    Q_OBJECT
public:
    /// What the row's controls do; the owner resolves the template by the row's id when they run.
    struct Actions {
        std::function<void()> retry;
        std::function<void()> edit;
        std::function<void()> duplicate;
        std::function<void()> makeDefault;
        std::function<void()> remove;
    };

    TemplateRow(const std::string& id, Actions actions, QWidget* parent = nullptr);

    /// Shows `item` (of this row's id) as it is now.
    void setContent(const PromptTemplate& item, const QString& accessLabel, bool manageable);

    const std::string& id() const { return id_; }
    /// Hidden unless the row is manageable (and, for retry, the generation failed).
    PlainButton* retryButton() const { return retry_; }
    PlainButton* editButton() const { return edit_; }
    PlainButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }

private:
    std::string id_;
    KavrelIcon* icon_;
    KavrelLabel* name_;
    PillTag* defaultTag_;
    TemplateStatusChip* status_;
    KavrelLabel* description_;
    KavrelLabel* access_;
    KavrelLabel* error_;
    KavrelLoadingDots* progress_;
    PlainButton* retry_;
    PlainButton* edit_;
    PlainButton* menuButton_;
    QMenu* menu_;
    QAction* makeDefault_;
};

}  // namespace kavrel
