/*
 * Builds the widgets and layouts from which the builder's blocks are put together. A caller starts
 * a block with layoutOf or addTo and adds the other parts to the vertical layout it gets back.
 * Some helpers return a widget that still has to be added, while labelWithHelp and listHolder add
 * their parts to the block themselves.
 */
#include "Kavrel/Features/Templates/BuilderBlock.hpp"

#include "Kavrel/DesignSystem/FlowLayout.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KeyedWidgetList.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Templates/BuilderIconButtons.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel::BuilderBlock {

// The widget must not have a layout yet, as Qt does not replace an existing one.
QVBoxLayout* layoutOf(QWidget* widget) {
    auto* block = new QVBoxLayout(widget);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    return block;
}

QVBoxLayout* addTo(QVBoxLayout* column) {
    auto* block = new QWidget();
    column->addWidget(block);
    return layoutOf(block);
}

KavrelLabel* label(const QString& title, bool required) {
    auto* label = new KavrelLabel(title, KavrelTextFormat::inter(13, 600), KavrelColor::textPrimary);
    // The title is given again as the first run, so the asterisk can have a colour of its own.
    if (required) label->setRuns({{title, KavrelColor::textPrimary}, {QStringLiteral(" *"), KavrelColor::textDanger}});
    label->setWrapping(true);
    return label;
}

QWidget* mutedNote(const QString& text) {
    auto* note = new KavrelLabel(text, KavrelTextStyle::caption, KavrelColor::textSecondary);
    note->setWrapping(true);
    return note;
}

QWidget* subLabel(const QString& text) {
    KavrelTextFormat format = KavrelTextFormat::inter(11, 700, false, 1.21);
    format.upperCase = true;
    return new KavrelLabel(text, format, KavrelColor::textSecondary);
}

QWidget* labelWithHelp(QVBoxLayout* block, const QString& title, const QString& help) {
    auto* box = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 8, std::nullopt, std::nullopt});
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 8, 10, 8);
    auto* text = new KavrelLabel(help, KavrelTextStyle::caption, KavrelColor::textSecondary);
    text->setWrapping(true);
    boxLayout->addWidget(text);
    // An explicitly hidden widget stays hidden when its parent is shown, so the note does not open
    // along with the block.
    box->hide();

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    auto* heading = label(title, false);
    // Undoes the wrapping that label turns on, so the heading stays on one line beside the info
    // button.
    heading->setWrapping(false);
    header->addWidget(heading);
    // isHidden reads the note's own flag, so the toggle also works while a parent is not visible;
    // isVisible would be false then.
    header->addWidget(BuilderIconButtons::info([box] { box->setHidden(!box->isHidden()); }));
    header->addStretch(1);
    block->addLayout(header);
    block->addWidget(box);
    return box;
}

QWidget* listHolder(QVBoxLayout* block) {
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    block->addWidget(holder);
    return holder;
}

// The holder must already have a layout, as one from listHolder does, since it is used without a
// check. The chips' area becomes a child of the holder, while the caller owns the returned list.
std::unique_ptr<KeyedWidgetList> chipFlow(QWidget* holder) {
    auto* area = new QWidget();
    auto* flow = new FlowLayout(6, area);
    holder->layout()->addWidget(area);
    return std::make_unique<KeyedWidgetList>(flow);
}

}  // namespace kavrel::BuilderBlock
