#pragma once

#include <QWidget>
#include <optional>

namespace kavrel {

class KavrelLabel;

/// A settings row: the title (and an optional subtitle under it) at the left, the caller's
/// control at the right, at least 52 points high with 10 points above and below. The row grows
/// with a title or subtitle that wraps, whatever container it sits in.
class SettingRow final : public QWidget {
    Q_OBJECT
public:
    SettingRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
               QWidget* parent = nullptr);

    KavrelLabel* titleLabel() const { return title_; }
    KavrelLabel* subtitleLabel() const { return subtitle_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    KavrelLabel* title_;
    KavrelLabel* subtitle_ = nullptr;
    bool fitPending_ = false;

    void fitHeightToWidth();
};

}  // namespace kavrel
