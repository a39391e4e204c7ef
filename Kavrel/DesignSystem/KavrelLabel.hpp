#pragma once

#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QWidget>

#include <optional>
#include <utility>

namespace kavrel {

/// A text of the interface (`kavrelText(_:)`): one of the type scale's styles or an Inter format,
/// in a palette colour, shown as plain text whatever it holds.
///
/// It either stays on one line, truncated at the end when too narrow, or wraps onto as many
/// lines as it needs (height for width). Several runs give parts of the text their own colour.
class KavrelLabel : public QWidget {
    Q_OBJECT
public:
    KavrelLabel(const QString& text, KavrelTextStyle style, KavrelColor color, QWidget* parent = nullptr);
    KavrelLabel(const QString& text, const KavrelTextFormat& format, KavrelColor color, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    /// Replaces the text by coloured runs.
    void setRuns(std::vector<KavrelTextRun> runs);
    const std::vector<KavrelTextRun>& runs() const { return runs_; }

    KavrelTextFormat format() const { return format_; }
    void setFormat(const KavrelTextFormat& format);
    void setStyle(KavrelTextStyle style) { setFormat(KavrelTextFormat::of(style)); }

    KavrelColor color() const { return runs_.empty() ? color_ : runs_.front().color; }
    void setColor(KavrelColor color);

    /// Wraps onto further lines instead of truncating.
    void setWrapping(bool wraps);
    bool wraps() const { return wraps_; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wraps_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();
    /// The text's size as it would be drawn now.
    QSize measure() const;

    std::vector<KavrelTextRun> runs_;
    KavrelTextFormat format_;
    KavrelColor color_;
    bool wraps_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    /// The text's measured size, the size hint the layout last heard of: layouts ask for the hint
    /// many times over, and measuring shapes the whole text each time. Empty until first asked.
    mutable std::optional<QSize> measuredHint_;
    /// The last height asked for a width while wrapping (width, height); a width of -1: none.
    mutable std::pair<int, int> lastHeightForWidth_{-1, 0};
};

}  // namespace kavrel
