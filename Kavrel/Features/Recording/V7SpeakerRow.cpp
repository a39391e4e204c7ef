/*
 * Shows one speaker and switches between a display state (name and remove buttons) and an edit
 * state (a text field in their place). Neither renaming nor removing touches the row's own copy of
 * the speaker: both send a change by index to the coordinator's list, and the row shows the
 * outcome once setSpeaker hands it over. An edit ends in commit, reached by Return or by loss of
 * focus, and editing_ sees to it that one edit sends one rename.
 */
#include "Kavrel/Features/Recording/V7SpeakerRow.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/V7Square.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include <QEvent>
#include <QHBoxLayout>

namespace kavrel {
namespace {

KavrelTextFormat nameFormat(double weight) { return KavrelTextFormat::inter(15, weight); }

}  // namespace

V7SpeakerRow::V7SpeakerRow(std::shared_ptr<RecordingCoordinator> coordinator, int index,
                           SpeakerListModel::Speaker speaker, QWidget* parent)
    : QWidget(parent),
      coordinator_(std::move(coordinator)),
      index_(index),
      speaker_(std::move(speaker)),
      row_(new QHBoxLayout(this)),
      nameButton_(new PlainButton(QString())),
      name_(new KavrelLabel(QString(), nameFormat(600), KavrelColor::textPrimary)),
      suffix_(new KavrelLabel(KavrelCopy::shared().text("mac.you_suffix"), nameFormat(400), KavrelColor::textSecondary)),
      removeButton_(nullptr),
      field_(new KavrelLineEdit()) {
    row_->setContentsMargins(0, 12, 0, 12);
    row_->setSpacing(12);

    auto* nameLine = new QHBoxLayout(nameButton_);
    nameLine->setContentsMargins(0, 0, 0, 0);
    nameLine->setSpacing(0);
    // Name, suffix and pen stay together; the free space lies after them, before the remove button.
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    nameLine->addWidget(name_);
    nameLine->addWidget(suffix_);
    nameLine->addSpacing(6);
    nameLine->addWidget(new KavrelIcon(Lucide::pencil, 13, KavrelColor::textSecondary));
    nameLine->addStretch(1);
    nameButton_->setObjectName(QStringLiteral("speakerName"));
    nameButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(nameButton_, &QAbstractButton::clicked, this, [this] { beginEditing(); });

    removeButton_ = PlainButton::icon(Lucide::x, 15, KavrelColor::textSecondary, 40, QString(), [this] {
        // Read at the click, not when the row is built, because setSpeaker may have given the row
        // another index since.
        const auto at = index_;
        coordinator_->updateSpeakers([at](SpeakerListModel& list) { list.remove(at); });
    });
    removeButton_->setObjectName(QStringLiteral("speakerRemove"));

    field_->setObjectName(QStringLiteral("speakerEditField"));
    field_->setPlaceholderText(KavrelCopy::shared().text("account.name_label"));
    field_->setAccessibleName(KavrelCopy::shared().text("account.name_label"));
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, [this] { commit(); });

    // Has to run after the remove button exists, whose accessible name it sets, and before the
    // widgets are added, because it creates the badge that takes the first place.
    refresh();
    row_->addWidget(badge_);
    row_->addWidget(nameButton_, 1);
    row_->addWidget(field_, 1);
    row_->addWidget(removeButton_);
    field_->hide();
}

// Joins the two labels without a space, just as the layout puts them side by side with no spacing,
// so a gap has to come from the suffix text itself.
QString V7SpeakerRow::shownName() const {
    return speaker_.isHost ? name_->text() + suffix_->text() : name_->text();
}

void V7SpeakerRow::setSpeaker(int index, SpeakerListModel::Speaker speaker) {
    // Taken over before the comparison: when an earlier speaker goes, the same speaker can move
    // from index 2 to 1, and later changes must aim at 1.
    index_ = index;
    if (speaker == speaker_) return;
    speaker_ = std::move(speaker);
    refresh();
}

void V7SpeakerRow::refresh() {
    const QString name = QString::fromStdString(speaker_.name);
    // The badge gets its style and name on construction, so a changed speaker means a new badge.
    // On the first run there is none to replace, and the constructor adds it to the row.
    auto* badge = new V7Square(speaker_.isHost ? V7Square::Style::filled : V7Square::Style::outlined, 36, name);
    if (badge_) {
        // The layout hands back the old badge's item: it is ours to delete.
        delete row_->replaceWidget(badge_, badge);
        // Leaving the layout does not delete the old badge, which would otherwise stay behind as a
        // child of the row.
        badge_->deleteLater();
    }
    badge_ = badge;
    name_->setText(name);
    suffix_->setVisible(speaker_.isHost);
    nameButton_->setAccessibleName(shownName());
    removeButton_->setAccessibleName(KavrelCopy::shared().text("mac.rec_remove_x", {{u"name", name}}));
}

void V7SpeakerRow::beginEditing() {
    field_->setText(QString::fromStdString(speaker_.name));
    editing_ = true;
    nameButton_->hide();
    removeButton_->hide();
    // Shown before it is given the focus, because a hidden widget cannot hold it.
    field_->show();
    field_->setFocus(Qt::MouseFocusReason);
    field_->selectAll();
}

void V7SpeakerRow::commit() {
    if (!editing_) return;
    // Ends the edit before the focus leaves, so the focus loss that follows commits nothing.
    editing_ = false;
    // Sent as typed; what an empty name means is left to the list's rename.
    const std::string draft = field_->text().toStdString();
    const auto at = index_;
    field_->hide();
    nameButton_->show();
    removeButton_->show();
    coordinator_->updateSpeakers([at, draft](SpeakerListModel& list) { list.rename(at, draft); });
}

bool V7SpeakerRow::eventFilter(QObject* watched, QEvent* event) {
    // The event still goes on to the field afterwards, so the line edit handles the focus loss
    // itself too.
    if (watched == field_ && event->type() == QEvent::FocusOut && editing_) commit();
    return QWidget::eventFilter(watched, event);
}

}  // namespace kavrel
