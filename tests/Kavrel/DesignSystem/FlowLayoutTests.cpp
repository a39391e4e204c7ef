#include "Kavrel/DesignSystem/FlowLayout.hpp"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {

struct ArrangeCase {
    const char* name;
    std::vector<QSize> sizes;
    int spacing;
    int width;
    std::vector<QPoint> origins;
    QSize size;
};

void PrintTo(const ArrangeCase& c, std::ostream* os) { *os << c.name; }

class FlowLayoutArrange : public ::testing::TestWithParam<ArrangeCase> {};

}  // namespace

TEST_P(FlowLayoutArrange, PlacesEachItemAndMeasuresTheWhole) {
    const ArrangeCase& c = GetParam();
    const FlowLayout::Arrangement arrangement = FlowLayout::arrange(c.sizes, c.spacing, c.width);
    EXPECT_EQ(arrangement.origins, c.origins);
    EXPECT_EQ(arrangement.size, c.size);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FlowLayoutArrange, ::testing::Values(
    ArrangeCase{"empty", {}, 8, 300, {}, {300, 0}},
    ArrangeCase{"emptyUnbounded", {}, 8, FlowLayout::unbounded, {}, {0, 0}},
    // Unbounded: one row, the width counts one trailing spacing.
    ArrangeCase{"unboundedOneRow", {{50, 20}, {70, 30}, {40, 10}}, 8, FlowLayout::unbounded,
                {{0, 0}, {58, 0}, {136, 0}}, {184, 30}},
    // Exactly fitting: 50 + 8 + 42 = 100 stays on the row.
    ArrangeCase{"exactFit", {{50, 20}, {42, 20}}, 8, 100, {{0, 0}, {58, 0}}, {100, 20}},
    // One point more wraps; the second row starts below the first plus spacing.
    ArrangeCase{"wrapsWhenOnePointTooWide", {{50, 20}, {43, 20}}, 8, 100, {{0, 0}, {0, 28}}, {100, 48}},
    // A row is as tall as its tallest item; items hang from the row's top.
    ArrangeCase{"rowTakesTallestItem", {{30, 10}, {30, 40}, {90, 15}}, 8, 100,
                {{0, 0}, {38, 0}, {0, 48}}, {100, 63}},
    // Wider than the row: alone at the start of its own row, at full width; the next starts anew.
    ArrangeCase{"overwideItemStandsAlone", {{40, 20}, {150, 20}, {30, 20}}, 8, 100,
                {{0, 0}, {0, 28}, {0, 56}}, {100, 76}},
    ArrangeCase{"overwideFirstItem", {{150, 20}, {30, 20}}, 8, 100, {{0, 0}, {0, 28}}, {100, 48}},
    ArrangeCase{"zeroSpacing", {{50, 10}, {50, 10}, {1, 10}}, 0, 100, {{0, 0}, {50, 0}, {0, 10}}, {100, 20}},
    // Chips of 50, 60 and 70 at spacing 6 in 120: the second ends at 116, the third wraps.
    ArrangeCase{"twoChipsThenWrap", {{50, 24}, {60, 24}, {70, 24}}, 6, 120, {{0, 0}, {56, 0}, {0, 30}}, {120, 54}},
    ArrangeCase{"zeroWidthAvailable", {{10, 10}, {10, 10}}, 8, 0, {{0, 0}, {0, 18}}, {0, 28}}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(FlowLayout, PlacesWidgetsAndAnswersHeightForWidth) {
    QWidget host;
    auto* layout = new FlowLayout(8, &host);
    std::vector<QWidget*> items;
    for (int width : {60, 60, 60}) {
        auto* item = new QWidget();
        item->setFixedSize(width, 24);
        layout->addWidget(item);
        items.push_back(item);
    }
    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->heightForWidth(200), 24);  // 60 + 8 + 60 + 8 + 60 = 196
    EXPECT_EQ(layout->heightForWidth(195), 56);
    EXPECT_EQ(layout->sizeHint(), QSize(204, 24));

    host.resize(130, layout->heightForWidth(130));
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(items[0]->geometry(), QRect(0, 0, 60, 24));
    EXPECT_EQ(items[1]->geometry(), QRect(68, 0, 60, 24));
    EXPECT_EQ(items[2]->geometry(), QRect(0, 32, 60, 24));

    // A hidden item takes no place.
    items[1]->hide();
    QApplication::processEvents();
    EXPECT_EQ(layout->heightForWidth(130), 24);
    EXPECT_EQ(items[2]->geometry().topLeft(), QPoint(68, 0));
}

TEST(FlowLayout, MarginsSurroundTheRows) {
    QWidget host;
    auto* layout = new FlowLayout(4, &host);
    layout->setContentsMargins(10, 5, 10, 5);
    auto* item = new QWidget();
    item->setFixedSize(50, 20);
    layout->addWidget(item);
    EXPECT_EQ(layout->heightForWidth(200), 30);
    EXPECT_EQ(layout->sizeHint(), QSize(74, 30));
    host.resize(200, 30);
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(item->geometry(), QRect(10, 5, 50, 20));
}
