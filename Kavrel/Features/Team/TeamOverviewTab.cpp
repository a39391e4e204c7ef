/*
 * Builds the overview tab once and from then on only rewrites its texts. The constructor lays out
 * the card, the four tiles and the footnote with empty labels, and its last step calls setData,
 * which fills them; later snapshots take that same way in. Clicks change nothing here: they go out
 * through the two callbacks in Actions, and the owner decides which tab opens. The tiles are known
 * by their index in tiles_, which the constructor and setData have to agree on.
 */
#include "Kavrel/Features/Team/TeamOverviewTab.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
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

// One tile: an icon, a number (or a chevron) and a title on a card that takes clicks.
class OverviewTile final : public KavrelPressable {
    Q_OBJECT
public:
    // `counts` settles for the life of the tile whether it has a number: without it value_ stays
    // null, and setTexts goes by that pointer instead of keeping a flag.
    OverviewTile(Lucide icon, bool counts, QWidget* parent = nullptr) : KavrelPressable(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(6);
        auto* mark = new KavrelIcon(icon, 18, KavrelColor::textSecondary);
        column->addWidget(mark, 0, Qt::AlignLeft);
        if (counts) {
            value_ = new KavrelLabel(QString(), KavrelTextStyle::titleM, KavrelColor::textPrimary);
            value_->setObjectName(QStringLiteral("overviewTileValue"));
            column->addWidget(value_);
        } else {
            auto* chevron = new KavrelIcon(Lucide::chevronRight, 20, KavrelColor::textPrimary);
            chevron->setObjectName(QStringLiteral("overviewTileChevron"));
            chevron->setFixedHeight(28);
            column->addWidget(chevron, 0, Qt::AlignLeft);
        }
        title_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
        column->addWidget(title_);
        // Qt gives a mouse press to the deepest child under the pointer, so the icon and labels
        // must let it through for the tile to be clicked. This has to come after the last
        // addWidget: a child added later would not be covered.
        for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    /// Shows `title` and, on a tile that counts, `value`; the same texts change nothing.
    void setTexts(const QString& title, const QString& value) {
        title_->setText(title);
        if (value_) value_->setText(value);
        // The number and the title are separate labels, so the button itself gets both as one
        // name: value "4" and title "Groups" become "4 Groups".
        const QString name = value_ ? value + QLatin1Char(' ') + title : title;
        if (accessibleName() != name) setAccessibleName(name);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintOutlinedRoundedRect(painter, rect(), 16, (isDown() ? KavrelColor::pressed : KavrelColor::card).color(),
                                 KavrelColor::hairline.color());
    }

private:
    KavrelLabel* value_ = nullptr;
    KavrelLabel* title_ = nullptr;
};

namespace {

// "4 leden · 2 groepen", with Dutch (and English) singulars: "1 lid · 1 groep".
QString statsLine(std::size_t members, std::size_t groups) {
    // Only exactly 1 takes the singular text, which is fetched without a number and so has to
    // spell it out itself. 0 goes the plural way: 0 members and 1 group fetch the plural with n =
    // "0" and the bare singular, and the two phrases then fill m and g of the outer text.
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
    name_ = new KavrelLabel(QString(), KavrelTextStyle::bodyStrong, KavrelColor::textPrimary);
    name_->setObjectName(QStringLiteral("teamOverviewName"));
    lines->addWidget(name_);
    stats_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    stats_->setObjectName(QStringLiteral("teamOverviewStats"));
    lines->addWidget(stats_);
    row->addLayout(lines, 1);
    // For managers only: shown or hidden as the user's role comes and goes.
    invite_ = new KavrelButton(QString(), PrimaryButtonStyle{true});
    invite_->setObjectName(QStringLiteral("teamOverviewInviteButton"));
    invite_->setLeading(new KavrelIcon(Lucide::userPlus, 16, KavrelColor::textOnAccent), 6);
    // Copies the callback, since `actions` is a parameter that is gone once the constructor
    // returns. An empty callback makes the click do nothing.
    connect(invite_, &QAbstractButton::clicked, this, [invite = actions.invite] {
        if (invite) invite();
    });
    row->addWidget(invite_, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(row);
    column->addWidget(card);

    struct Tile {
        Lucide icon;
        bool counts;
        TeamTab tab;
        std::optional<MembersMode> mode;
        const char* name;
    };
    // The order is fixed by setData, which writes the member count to index 0, the group count to
    // 1 and bare titles to 2 and 3. Moving a row here means moving its line there. A mode is given
    // only where the tile leads to the members tab.
    const Tile tiles[] = {
        {Lucide::user, true, TeamTab::members, MembersMode::users, "overviewMembersTile"},
        {Lucide::users, true, TeamTab::members, MembersMode::groups, "overviewGroupsTile"},
        {Lucide::layoutTemplate, false, TeamTab::templates, std::nullopt, "overviewTemplatesTile"},
        {Lucide::building2, false, TeamTab::organization, std::nullopt, "overviewBrandingTile"},
    };
    // Two tiles to a row: first = 0 places tiles 0 and 1, first = 2 places 2 and 3. The equal
    // stretch gives both the same share of the width.
    for (int first = 0; first < 4; first += 2) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(12);
        for (int i = first; i < first + 2; ++i) {
            auto* tile = new OverviewTile(tiles[i].icon, tiles[i].counts);
            tile->setObjectName(QString::fromLatin1(tiles[i].name));
            connect(tile, &QAbstractButton::clicked, this,
                    [open = actions.open, tab = tiles[i].tab, mode = tiles[i].mode] {
                        if (open) open(tab, mode);
                    });
            pair->addWidget(tile, 1);
            tiles_[std::size_t(i)] = tile;
        }
        column->addLayout(pair);
    }

    footnote_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    footnote_->setWrapping(true);
    column->addWidget(footnote_);
    // Has to stay last: setData uses the labels, the invite button and all four tiles without
    // testing them for null.
    setData(data);
}

TeamOverviewTab::~TeamOverviewTab() = default;

void TeamOverviewTab::setData(const TeamPageData& data) {
    // The texts are read again too: a snapshot applied after a change of language shows it.
    const auto& copy = KavrelCopy::shared();
    name_->setText(QString::fromStdString(data.workspace ? data.workspace->name : std::string()));
    stats_->setText(statsLine(data.members.size(), data.subTeams.size()));
    invite_->setText(copy.text("mac.team_invite"));
    // The button must already sit inside the tab here, because showing a widget without a parent
    // would open it as a window of its own.
    invite_->setVisible(data.canManage());
    tiles_[0]->setTexts(copy.text("mac.overview_members_tile"), QString::number(data.members.size()));
    tiles_[1]->setTexts(copy.text("mac.overview_groups_tile"), QString::number(data.subTeams.size()));
    tiles_[2]->setTexts(copy.text("mac.overview_templates_tile"), QString());
    tiles_[3]->setTexts(copy.text("mac.overview_branding_tile"), QString());
    footnote_->setText(copy.text("mac.overview_footnote"));
}

}  // namespace kavrel

#include "TeamOverviewTab.moc"
