#pragma once

#include <QWidget>
#include <optional>

namespace kavrel {

class KavrelLabel;

/// The large heading of a screen: the text followed by its mark (the signal red full stop when
/// `punt`), in `display` when `size` is 32 or more, else `titleL`; an optional `body` subtitle
/// 8 points under it; `bottomPadding` points of space below the block.
class V7Title final : public QWidget {
    Q_OBJECT
public:
    V7Title(const QString& text, const QString& mark, const std::optional<QString>& subtitle, double size, bool punt,
            double bottomPadding, QWidget* parent = nullptr);

    KavrelLabel* heading() const { return heading_; }
    KavrelLabel* subtitle() const { return subtitle_; }

private:
    KavrelLabel* heading_;
    KavrelLabel* subtitle_ = nullptr;
};

}  // namespace kavrel
