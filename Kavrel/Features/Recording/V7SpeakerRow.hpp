#pragma once

#include "KavrelCore/Recording/SpeakerListModel.hpp"

#include <QWidget>
#include <memory>

class QHBoxLayout;

namespace kavrel {

class KavrelLabel;
class KavrelLineEdit;
class KavrelPressable;
class RecordingCoordinator;
class V7Square;

/// One speaker of speaker review: the name (a click opens it for renaming in place) and a
/// button that removes the speaker. Every change goes to the coordinator's speaker list; the
/// row shows whatever speaker the screen then hands it.
class V7SpeakerRow final : public QWidget {
    Q_OBJECT
public:
    V7SpeakerRow(std::shared_ptr<RecordingCoordinator> coordinator, int index, SpeakerListModel::Speaker speaker,
                 QWidget* parent = nullptr);

    int index() const { return index_; }
    const SpeakerListModel::Speaker& speaker() const { return speaker_; }
    /// Shows another speaker at this position; an edit under way is left alone.
    void setSpeaker(int index, SpeakerListModel::Speaker speaker);

    bool isEditing() const { return editing_; }
    KavrelPressable* nameButton() const { return nameButton_; }
    KavrelLabel* nameLabel() const { return name_; }
    /// The host's "(you)" after the name; hidden for everyone else.
    KavrelLabel* suffixLabel() const { return suffix_; }
    KavrelPressable* removeButton() const { return removeButton_; }
    KavrelLineEdit* editField() const { return field_; }
    /// The name as the display state shows it (with the host's suffix).
    QString shownName() const;

    /// Opens the field with the current name, focused (what a click on the name does).
    void beginEditing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit();
    void refresh();

    std::shared_ptr<RecordingCoordinator> coordinator_;
    int index_;
    SpeakerListModel::Speaker speaker_;
    bool editing_ = false;
    QHBoxLayout* row_;
    V7Square* badge_ = nullptr;
    KavrelPressable* nameButton_;
    KavrelLabel* name_;
    KavrelLabel* suffix_;
    KavrelPressable* removeButton_;
    KavrelLineEdit* field_;
};

}  // namespace kavrel
