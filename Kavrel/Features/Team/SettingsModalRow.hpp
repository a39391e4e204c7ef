#pragma once

#include <QWidget>
#include <optional>

namespace kavrel {

class KavrelLabel;

/// A row of a team sheet's list group: a title with an optional wrapping subtitle on the
/// leading side and a control on the trailing side.
class SettingsModalRow final : public QWidget {
    Q_OBJECT
public:
    /// Takes ownership of `trailing` (may be null).
    SettingsModalRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                     QWidget* parent = nullptr);

    KavrelLabel* titleLabel() const { return title_; }
    /// Null without a subtitle.
    KavrelLabel* subtitleLabel() const { return subtitle_; }
    QWidget* trailing() const { return trailing_; }

private:
    KavrelLabel* title_;
    KavrelLabel* subtitle_ = nullptr;
    QWidget* trailing_;
};

}  // namespace kavrel
