/*
 * Shows one template as a row whose widgets are built once and then updated in place. The
 * constructor creates the controls, including those that may not apply, and binds them to the
 * owner's callbacks; `setContent` then sets the texts and decides what is visible. It should run
 * before the row is first shown, because the constructor hides nothing. The row changes no
 * template itself: a click runs the owner's callback, and the result appears with the next
 * `setContent`.
 */
#include "Kavrel/Features/Templates/TemplateRow.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Templates/TemplateStatusChip.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace kavrel {
namespace {

// The label inside the button's layout carries the format and colour. The fixed size policy stops
// the button from growing into spare room in the row.
PlainButton* textButton(const QString& title, const KavrelTextFormat& format, KavrelColor color,
                        std::function<void()> action) {
    auto* button = new PlainButton(title, std::move(action));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new KavrelLabel(title, format, color));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// Runs `action` when set; the row's controls exist before the owner's actions are known to apply.
std::function<void()> guarded(std::function<void()> action) {
    // Calling an empty `std::function` throws `std::bad_function_call`, so the check is made at
    // the moment of the click. The closure owns the action it was given.
    return [action = std::move(action)] {
        if (action) action();
    };
}

}  // namespace

// The callbacks are moved out of `actions` one by one, so none can be used again further down. The
// id is fixed here and `setContent` does not compare it with the item's, so the caller must keep
// passing the same template.
TemplateRow::TemplateRow(const std::string& id, Actions actions, QWidget* parent) : QWidget(parent), id_(id) {
    setObjectName(QStringLiteral("templateRow-") + QString::fromStdString(id));
    // A minimum rather than a fixed height, because a wrapped generation error can make the row
    // taller.
    setMinimumHeight(52);
    const KavrelCopy& copy = KavrelCopy::shared();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 9, 0, 9);
    row->setSpacing(12);
    icon_ = new KavrelIcon(Lucide::layoutTemplate, 16, KavrelColor::textSecondary);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* nameLine = new QHBoxLayout();
    nameLine->setSpacing(6);
    name_ = new KavrelLabel(QString(), KavrelTextStyle::subtext, KavrelColor::textPrimary);
    name_->setObjectName(QStringLiteral("templateName"));
    nameLine->addWidget(name_);
    defaultTag_ = new PillTag(copy.text("mac.tpl_default_tag"), KavrelColor::controlAccent, false);
    defaultTag_->setObjectName(QStringLiteral("templateDefaultTag"));
    nameLine->addWidget(defaultTag_);
    status_ = new TemplateStatusChip(QString(), false);
    status_->setObjectName(QStringLiteral("templateStatusChip"));
    nameLine->addWidget(status_);
    nameLine->addStretch(1);
    text->addLayout(nameLine);

    auto* detailLine = new QHBoxLayout();
    detailLine->setSpacing(6);
    description_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    description_->setObjectName(QStringLiteral("templateDescription"));
    detailLine->addWidget(description_);
    access_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    access_->setObjectName(QStringLiteral("templateAccess"));
    detailLine->addWidget(access_);
    detailLine->addStretch(1);
    text->addLayout(detailLine);

    error_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textDanger);
    error_->setObjectName(QStringLiteral("templateGenerationError"));
    error_->setWrapping(true);
    text->addWidget(error_);
    // The text column gets the spare width, which keeps the dots, buttons and menu at the right
    // edge.
    row->addLayout(text, 1);

    progress_ = new KavrelLoadingDots();
    progress_->setObjectName(QStringLiteral("templateProgress"));
    row->addWidget(progress_, 0, Qt::AlignVCenter);

    retry_ = textButton(copy.text("dashboard.retry"), KavrelTextFormat::of(KavrelTextStyle::caption).withWeight(600),
                        KavrelColor::textDanger, guarded(std::move(actions.retry)));
    retry_->setObjectName(QStringLiteral("templateRetry"));
    row->addWidget(retry_, 0, Qt::AlignVCenter);
    edit_ = textButton(copy.text("mac.tpl_edit"), KavrelTextFormat::of(KavrelTextStyle::caption),
                       KavrelColor::textSecondary, guarded(std::move(actions.edit)));
    edit_->setObjectName(QStringLiteral("templateEdit"));
    row->addWidget(edit_, 0, Qt::AlignVCenter);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("templateMenu"));
    auto* duplicate = menu_->addAction(copy.text("mac.tpl_duplicate"));
    duplicate->setObjectName(QStringLiteral("templateDuplicate"));
    // With `this` as the context object, Qt drops the connection when the row is destroyed.
    connect(duplicate, &QAction::triggered, this, guarded(std::move(actions.duplicate)));
    makeDefault_ = menu_->addAction(copy.text("mac.tpl_make_default"));
    makeDefault_->setObjectName(QStringLiteral("templateMakeDefault"));
    connect(makeDefault_, &QAction::triggered, this, guarded(std::move(actions.makeDefault)));
    menu_->addSeparator();
    auto* remove = menu_->addAction(copy.text("mac.delete"));
    remove->setObjectName(QStringLiteral("templateDelete"));
    connect(remove, &QAction::triggered, this, guarded(std::move(actions.remove)));

    menuButton_ = PlainButton::icon(Lucide::ellipsis, 15, KavrelColor::textSecondary, 24, copy.text("record.more_options_label"), {});
    menuButton_->setObjectName(QStringLiteral("templateMenuButton"));
    // `popup` returns at once instead of waiting for a choice. The point (0, height) is the
    // button's lower left corner, so the menu opens just beneath it.
    connect(menuButton_, &QAbstractButton::clicked, this,
            [this] { menu_->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height()))); });
    row->addWidget(menuButton_, 0, Qt::AlignVCenter);
}

// Safe to repeat for the same row: each optional part is set both ways, so nothing lingers from an
// earlier state. A failed template that is not manageable shows its error but no retry, while a
// pending one shows the dots.
void TemplateRow::setContent(const PromptTemplate& item, const QString& accessLabel, bool manageable) {
    const KavrelCopy& copy = KavrelCopy::shared();
    const auto status = item.generationStatus;
    const bool failed = status == TemplateGenerationStatus::failed;
    const bool generating =
        status == TemplateGenerationStatus::pending || status == TemplateGenerationStatus::regenerating;

    const Lucide icon = failed ? Lucide::triangleAlert : Lucide::layoutTemplate;
    const KavrelColor tint = failed ? KavrelColor::textDanger : KavrelColor::textSecondary;
    // The icon and tint are set only when they differ, so a refresh with the same state leaves the
    // icon alone.
    if (icon_->icon() != icon) icon_->setIcon(icon);
    if (icon_->tint() != tint) icon_->setTint(tint);
    name_->setText(QString::fromStdString(item.name));
    defaultTag_->setVisible(item.isDefault);
    // Without a badge the chip gets an empty text and is hidden, so an old status cannot remain.
    const auto badge = item.statusBadge();
    status_->setContent(badge ? QString::fromUtf8(badge->data(), qsizetype(badge->size())) : QString(), failed);
    status_->setVisible(badge.has_value());

    // A missing and an empty description are treated alike: the label is hidden and leaves no gap
    // before the access text.
    const bool described = item.description && !item.description->empty();
    description_->setText(described ? QString::fromStdString(*item.description) : QString());
    description_->setVisible(described);
    access_->setText(accessLabel);
    // An error text left on a template that is no longer failed is ignored. A failure without a
    // text still shows through the warning icon and the retry button.
    const bool showsError = failed && item.generationError;
    error_->setText(showsError ? QString::fromStdString(*item.generationError) : QString());
    error_->setVisible(showsError);
    progress_->setVisible(generating);

    retry_->setVisible(manageable && failed);
    edit_->setVisible(manageable);
    menuButton_->setVisible(manageable);
    // For the current default the entry stays in the menu as a disabled statement, so
    // `makeDefault` cannot be triggered from it again.
    makeDefault_->setText(item.isDefault ? copy.text("mac.tpl_is_default") : copy.text("mac.tpl_make_default"));
    makeDefault_->setEnabled(!item.isDefault);
    // A menu of a row that no longer offers it closes.
    if (!manageable && menu_->isVisible()) menu_->hide();
}

}  // namespace kavrel
