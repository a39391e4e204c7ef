#pragma once

#include "KavrelCore/Templates/PromptTemplate.hpp"

#include <QString>
#include <QWidget>
#include <functional>

class QMenu;

namespace kavrel {

class PlainButton;

/// One template in the manager's list: icon, name with its default tag and status chip, the
/// description and who sees it, the generation error, and for managers the retry and edit
/// buttons and the menu with duplicate, make default and delete.
class TemplateRow final : public QWidget {
public:
    struct Actions {
        std::function<void()> retry;
        std::function<void()> edit;
        std::function<void()> duplicate;
        std::function<void()> makeDefault;
        std::function<void()> remove;
    };

    TemplateRow(const PromptTemplate& item, const QString& accessLabel, bool manageable, Actions actions,
                QWidget* parent = nullptr);

    /// Null unless the row is manageable (and, for retry, the generation failed).
    PlainButton* retryButton() const { return retry_; }
    PlainButton* editButton() const { return edit_; }
    PlainButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }

private:
    PlainButton* retry_ = nullptr;
    PlainButton* edit_ = nullptr;
    PlainButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace kavrel
