#pragma once

#include <QLayout>
#include <QList>
#include <QPoint>
#include <QSize>
#include <limits>
#include <vector>

namespace kavrel {

/// A layout that places its items left to right at their ideal size and starts a new row
/// whenever the next item would not fit (`FlexibleWrap`). Rows are leading-aligned and neither
/// centred nor justified; every item hangs from its row's top; a row is as tall as its tallest
/// item. An item wider than the row stands alone on its own row at its full width. Hidden
/// widgets take no place. Height depends on width (height for width).
class FlowLayout final : public QLayout {
    Q_OBJECT
public:
    /// Where each item goes and how much room the whole takes.
    struct Arrangement {
        std::vector<QPoint> origins;
        QSize size;
    };

    static constexpr int unbounded = std::numeric_limits<int>::max();

    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    /// Lays out items of `sizes` in rows at most `availableWidth` wide (`unbounded` for one row).
    /// The size's width is `availableWidth` when bounded, else the pen's end (one trailing
    /// `spacing` included); its height is the rows' heights plus `spacing` between rows.
    static Arrangement arrange(const std::vector<QSize>& sizes, int spacing, int availableWidth);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int spacing() const override { return spacing_; }
    void setSpacing(int spacing) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QLayoutItem*> visibleItems() const;
    static std::vector<QSize> idealSizes(const std::vector<QLayoutItem*>& items);

    QList<QLayoutItem*> items_;
    int spacing_;
};

}  // namespace kavrel
