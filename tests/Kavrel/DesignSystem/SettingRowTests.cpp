#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelCard.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/SettingRow.hpp"

#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>

namespace kavrel::test {
namespace {

// The row sits in a card, inside a plain holder, the way the workspace settings place it: both
// size their content by size hint, so the row's height must follow from the width it was given,
// growing and shrinking again as that width changes.
TEST(SettingRow, FollowsItsWrappedSubtitleAsTheWidthChanges) {
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new KavrelCard(20);
    auto* row = new SettingRow(QStringLiteral("Single sign-on"),
                               QStringLiteral("Laat collega's inloggen met het account van je organisatie. Stel het "
                                              "in via het portaal, daar staat ook hoe je het weer uitzet."),
                               new KavrelButton(QStringLiteral("Open portaal"), SecondaryButtonStyle{}));
    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(row);
    card->addContent(holder);
    column->addWidget(card);
    host.show();
    KavrelLabel* label = row->subtitleLabel();
    ASSERT_NE(label, nullptr);

    for (const int width : {900, 260, 420, 900}) {
        host.resize(width, 700);
        // The whole wrapped subtitle shows with the 10 points under it, and no more than that.
        const auto fits = [&] {
            const int wrapped = label->heightForWidth(label->width());
            const int needed = std::max(52, row->heightForWidth(row->width()));
            return row->width() == width - 40 && label->height() >= wrapped &&
                   label->mapTo(row, QPoint(0, wrapped)).y() + 10 <= row->height() && row->height() == needed;
        };
        QTRY_VERIFY2(fits(), qPrintable(QStringLiteral("width %1: subtitle %2 high, needs %3; row %4 high, needs %5")
                                            .arg(width)
                                            .arg(label->height())
                                            .arg(label->heightForWidth(label->width()))
                                            .arg(row->height())
                                            .arg(row->heightForWidth(row->width()))));
    }
}

}  // namespace
}  // namespace kavrel::test
