#include "Kavrel/Features/Team/TeamOverviewTab.hpp"

#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelCard.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/Features/Team/OutlinedRoundedRect.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// One tile: an icon, a number (or a chevron) and a title on a card that takes clicks.
class OverviewTile final : public KavrelPressable {
public:
    OverviewTile(Lucide icon, const QString& title, const QString& value, QWidget* parent = nullptr)
        : KavrelPressable(parent) {
        setAccessibleName(value.isEmpty() ? title : value + QLatin1Char(' ') + title);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(6);
        auto* mark = new KavrelIcon(icon, 18, KavrelColor::textSecondary);
        column->addWidget(mark, 0, Qt::AlignLeft);
        if (!value.isEmpty()) {
            auto* number = new KavrelLabel(value, KavrelTextStyle::titleM, KavrelColor::textPrimary);
            number->setObjectName(QStringLiteral("overviewTileValue"));
            column->addWidget(number);
        } else {
            auto* chevron = new KavrelIcon(Lucide::chevronRight, 20, KavrelColor::textPrimary);
            chevron->setObjectName(QStringLiteral("overviewTileChevron"));
            chevron->setFixedHeight(28);
            column->addWidget(chevron, 0, Qt::AlignLeft);
        }
        column->addWidget(new KavrelLabel(title, KavrelTextStyle::caption, KavrelColor::textSecondary));
        for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintOutlinedRoundedRect(painter, rect(), 16, (isDown() ? KavrelColor::pressed : KavrelColor::card).color(),
                                 KavrelColor::hairline.color());
    }
};

// "4 leden · 2 groepen", with Dutch (and English) singulars: "1 lid · 1 groep".
QString statsLine(std::size_t members, std::size_t groups) {
    const auto& copy = KavrelCopy::shared();
    const auto counted = [&copy](std::size_t n, const char* one, const char* many) {
        return n == 1 ? copy.text(one) : copy.text(many, {{u"n", QString::number(n)}});
    };
    return copy.text("mac.team_stats",
                     {{u"m", counted(members, "mac.team_stats_members_one", "mac.team_stats_members")},
                      {u"g", counted(groups, "mac.team_stats_groups_one", "mac.team_stats_groups")}});
}

}  // namespace

TeamOverviewTab::TeamOverviewTab(const TeamPageData& data, Actions actions, QWidget* parent) : QWidget(parent) {
    const auto& copy = KavrelCopy::shared();
    setObjectName(QStringLiteral("teamOverviewTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* card = new KavrelCard(20);
    card->setObjectName(QStringLiteral("teamOverviewCard"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* name = new KavrelLabel(QString::fromStdString(data.workspace ? data.workspace->name : std::string()),
                                 KavrelTextStyle::bodyStrong, KavrelColor::textPrimary);
    name->setObjectName(QStringLiteral("teamOverviewName"));
    lines->addWidget(name);
    auto* stats = new KavrelLabel(statsLine(data.members.size(), data.subTeams.size()),
                                  KavrelTextStyle::caption, KavrelColor::textSecondary);
    stats->setObjectName(QStringLiteral("teamOverviewStats"));
    lines->addWidget(stats);
    row->addLayout(lines, 1);
    if (data.canManage()) {
        auto* invite = new KavrelButton(copy.text("mac.team_invite"), PrimaryButtonStyle{true});
        invite->setObjectName(QStringLiteral("teamOverviewInviteButton"));
        invite->setLeading(new KavrelIcon(Lucide::userPlus, 16, KavrelColor::textOnAccent), 6);
        connect(invite, &QAbstractButton::clicked, this, [invite = actions.invite] {
            if (invite) invite();
        });
        row->addWidget(invite, 0, Qt::AlignVCenter);
    }
    card->contentLayout()->addLayout(row);
    column->addWidget(card);

    struct Tile {
        Lucide icon;
        QString title;
        QString value;
        TeamTab tab;
        std::optional<MembersMode> mode;
        const char* name;
    };
    const Tile tiles[] = {
        {Lucide::user, copy.text("mac.overview_members_tile"), QString::number(data.members.size()), TeamTab::members,
         MembersMode::users, "overviewMembersTile"},
        {Lucide::users, copy.text("mac.overview_groups_tile"), QString::number(data.subTeams.size()), TeamTab::members,
         MembersMode::groups, "overviewGroupsTile"},
        {Lucide::layoutTemplate, copy.text("mac.overview_templates_tile"), QString(), TeamTab::templates, std::nullopt,
         "overviewTemplatesTile"},
        {Lucide::building2, copy.text("mac.overview_branding_tile"), QString(), TeamTab::organization, std::nullopt,
         "overviewBrandingTile"},
    };
    for (int first = 0; first < 4; first += 2) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(12);
        for (int i = first; i < first + 2; ++i) {
            auto* tile = new OverviewTile(tiles[i].icon, tiles[i].title, tiles[i].value);
            tile->setObjectName(QString::fromLatin1(tiles[i].name));
            connect(tile, &QAbstractButton::clicked, this,
                    [open = actions.open, tab = tiles[i].tab, mode = tiles[i].mode] {
                        if (open) open(tab, mode);
                    });
            pair->addWidget(tile, 1);
        }
        column->addLayout(pair);
    }

    auto* footnote = new KavrelLabel(copy.text("mac.overview_footnote"), KavrelTextStyle::caption, KavrelColor::textSecondary);
    footnote->setWrapping(true);
    column->addWidget(footnote);
}

}  // namespace kavrel
