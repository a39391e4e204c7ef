#include "Kavrel/Features/Templates/TemplateRow.hpp"

#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"
#include "Kavrel/Features/Recording/PlainButton.hpp"
#include "Kavrel/Features/Templates/TemplateStatusChip.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace kavrel {
namespace {

PlainButton* textButton(const QString& title, const KavrelTextFormat& format, KavrelColor color,
                        std::function<void()> action) {
    auto* button = new PlainButton(title, std::move(action));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new KavrelLabel(title, format, color));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}  // namespace

TemplateRow::TemplateRow(const PromptTemplate& item, const QString& accessLabel, bool manageable, Actions actions,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("templateRow-") + QString::fromStdString(item.id));
    setMinimumHeight(52);
    const auto status = item.generationStatus;
    const bool failed = status == TemplateGenerationStatus::failed;
    const bool generating =
        status == TemplateGenerationStatus::pending || status == TemplateGenerationStatus::regenerating;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 9, 0, 9);
    row->setSpacing(12);
    row->addWidget(new KavrelIcon(failed ? Lucide::triangleAlert : Lucide::layoutTemplate, 16,
                                  failed ? KavrelColor::textDanger : KavrelColor::textSecondary),
                   0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* nameLine = new QHBoxLayout();
    nameLine->setSpacing(6);
    auto* name = new KavrelLabel(QString::fromStdString(item.name), KavrelTextStyle::subtext, KavrelColor::textPrimary);
    name->setObjectName(QStringLiteral("templateName"));
    nameLine->addWidget(name);
    if (item.isDefault) {
        auto* tag = new PillTag(QStringLiteral("Standaard"), KavrelColor::controlAccent, false);
        tag->setObjectName(QStringLiteral("templateDefaultTag"));
        nameLine->addWidget(tag);
    }
    if (const auto badge = item.statusBadge()) {
        auto* chip = new TemplateStatusChip(QString::fromUtf8(badge->data(), qsizetype(badge->size())), failed);
        chip->setObjectName(QStringLiteral("templateStatusChip"));
        nameLine->addWidget(chip);
    }
    nameLine->addStretch(1);
    text->addLayout(nameLine);

    auto* detailLine = new QHBoxLayout();
    detailLine->setSpacing(6);
    if (item.description && !item.description->empty()) {
        auto* description =
            new KavrelLabel(QString::fromStdString(*item.description), KavrelTextStyle::caption, KavrelColor::textSecondary);
        description->setObjectName(QStringLiteral("templateDescription"));
        detailLine->addWidget(description);
    }
    auto* access = new KavrelLabel(accessLabel, KavrelTextStyle::caption, KavrelColor::textSecondary);
    access->setObjectName(QStringLiteral("templateAccess"));
    detailLine->addWidget(access);
    detailLine->addStretch(1);
    text->addLayout(detailLine);

    if (failed && item.generationError) {
        auto* error =
            new KavrelLabel(QString::fromStdString(*item.generationError), KavrelTextStyle::caption, KavrelColor::textDanger);
        error->setObjectName(QStringLiteral("templateGenerationError"));
        error->setWrapping(true);
        text->addWidget(error);
    }
    row->addLayout(text, 1);

    if (generating) {
        auto* progress = new KavrelLoadingDots();
        progress->setObjectName(QStringLiteral("templateProgress"));
        row->addWidget(progress, 0, Qt::AlignVCenter);
    }
    if (!manageable) return;

    const KavrelCopy& copy = KavrelCopy::shared();
    if (failed) {
        retry_ = textButton(copy.text("dashboard.retry"), KavrelTextFormat::of(KavrelTextStyle::caption).withWeight(600),
                            KavrelColor::textDanger, std::move(actions.retry));
        retry_->setObjectName(QStringLiteral("templateRetry"));
        row->addWidget(retry_, 0, Qt::AlignVCenter);
    }
    edit_ = textButton(copy.text("mac.tpl_edit"), KavrelTextFormat::of(KavrelTextStyle::caption),
                       KavrelColor::textSecondary, std::move(actions.edit));
    edit_->setObjectName(QStringLiteral("templateEdit"));
    row->addWidget(edit_, 0, Qt::AlignVCenter);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("templateMenu"));
    auto* duplicate = menu_->addAction(copy.text("mac.tpl_duplicate"));
    duplicate->setObjectName(QStringLiteral("templateDuplicate"));
    connect(duplicate, &QAction::triggered, this, [run = std::move(actions.duplicate)] {
        if (run) run();
    });
    auto* makeDefault = menu_->addAction(item.isDefault ? copy.text("mac.tpl_is_default") : copy.text("mac.tpl_make_default"));
    makeDefault->setObjectName(QStringLiteral("templateMakeDefault"));
    makeDefault->setEnabled(!item.isDefault);
    connect(makeDefault, &QAction::triggered, this, [run = std::move(actions.makeDefault)] {
        if (run) run();
    });
    menu_->addSeparator();
    auto* remove = menu_->addAction(copy.text("mac.delete"));
    remove->setObjectName(QStringLiteral("templateDelete"));
    connect(remove, &QAction::triggered, this, [run = std::move(actions.remove)] {
        if (run) run();
    });

    menuButton_ = PlainButton::icon(Lucide::ellipsis, 15, KavrelColor::textSecondary, 24, copy.text("record.more_options_label"), {});
    menuButton_->setObjectName(QStringLiteral("templateMenuButton"));
    connect(menuButton_, &QAbstractButton::clicked, this,
            [this] { menu_->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height()))); });
    row->addWidget(menuButton_, 0, Qt::AlignVCenter);
}

}  // namespace kavrel
