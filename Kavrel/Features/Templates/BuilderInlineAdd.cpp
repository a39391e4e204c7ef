/*
 * Lays out one row of field, add button and cancel button, and turns what the user does into two
 * signals. It neither checks nor stores the entry: the receiver of addRequested() can read text(),
 * but has to do so before close(), which empties the field. The row starts hidden and appears
 * through open().
 */
#include "Kavrel/Features/Templates/BuilderInlineAdd.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"

#include <QHBoxLayout>

namespace kavrel {

BuilderInlineAdd::BuilderInlineAdd(const QString& placeholder, QWidget* parent) : QWidget(parent) {
    const KavrelCopy& copy = KavrelCopy::shared();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    field_ = new KavrelTextField(placeholder);
    field_->setObjectName(QStringLiteral("inlineAddField"));
    connect(field_->lineEdit(), &QLineEdit::returnPressed, this, &BuilderInlineAdd::addRequested);
    // The stretch of 1 gives the field the width that the two buttons leave over.
    layout->addWidget(field_, 1);
    auto* add = new KavrelButton(copy.text("mac.tb_add"), SecondaryButtonStyle{});
    add->setObjectName(QStringLiteral("inlineAddCommit"));
    connect(add, &QAbstractButton::clicked, this, &BuilderInlineAdd::addRequested);
    layout->addWidget(add);
    auto* cancel = new PlainButton(copy.text("mac.tb_cancel"), [this] { emit cancelRequested(); });
    cancel->setObjectName(QStringLiteral("inlineAddCancel"));
    auto* cancelLayout = new QHBoxLayout(cancel);
    cancelLayout->setContentsMargins(4, 4, 4, 4);
    cancelLayout->addWidget(new KavrelLabel(copy.text("mac.tb_cancel"), KavrelTextStyle::caption, KavrelColor::textSecondary));
    layout->addWidget(cancel);
    hide();
}

QString BuilderInlineAdd::text() const { return field_->text(); }

QLineEdit* BuilderInlineAdd::lineEdit() const { return field_->lineEdit(); }

// The field is shown before it gets the focus, since a hidden widget cannot receive the keys. A
// call while the row is already open also drops what was typed.
void BuilderInlineAdd::open() {
    field_->setText(QString());
    show();
    field_->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void BuilderInlineAdd::close() {
    field_->setText(QString());
    hide();
}

}  // namespace kavrel
