#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace kavrel {

/// A pop-up menu picker of the team sheets: shows the chosen option's label (nothing when the
/// selection matches no option) and offers the options in a menu on a click.
class TeamMenuPicker final : public KavrelPressable {
    Q_OBJECT
public:
    struct Option {
        QString label;
        /// None is a valid choice of its own ("no group").
        std::optional<QString> value;
    };

    TeamMenuPicker(std::vector<Option> options, std::optional<QString> selection, double width,
                   std::function<void(std::optional<QString>)> onPick, QWidget* parent = nullptr);

    const std::vector<Option>& options() const { return options_; }
    const std::optional<QString>& selection() const { return selection_; }
    /// The label shown; empty when no option is chosen.
    QString shownLabel() const;
    /// The menu a click opens, one checkable action per option (tests trigger its actions).
    QMenu* makeMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { update(); }
    void changeEvent(QEvent* event) override;

private:
    void pick(std::optional<QString> value);

    std::vector<Option> options_;
    std::optional<QString> selection_;
    std::function<void(std::optional<QString>)> onPick_;
};

}  // namespace kavrel
