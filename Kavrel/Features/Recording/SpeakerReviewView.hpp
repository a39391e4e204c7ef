/*
 * Declares a form widget that works on an AppModel it does not own. Each of the four build methods
 * returns the QWidget for one part of the form, and the member pointers keep hold of the controls
 * that the accessors hand out. Templates and recent speaker names are kept as plain values beside
 * the widgets.
 */
#pragma once

#include "KavrelCore/Templates/PromptTemplate.hpp"

#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class FlowChips;
class KavrelButton;
class KavrelLabel;
class KavrelLineEdit;
class KavrelModalModifier;
class KavrelScreenEnter;
class PlainButton;
class V7SpeakerRow;

/// The first review step after the stop: who took part (the coordinator's speaker list, edited
/// in place), how many speakers there were, and which report template the backend uses.
class SpeakerReviewView final : public QWidget {
    Q_OBJECT
public:
    explicit SpeakerReviewView(AppModel& model, QWidget* parent = nullptr);

    KavrelLineEdit* addField() const { return addField_; }
    PlainButton* addButton() const { return addButton_; }
    // The list is a copy but the rows are not: a change made through one of these pointers shows
    // on screen.
    QList<V7SpeakerRow*> speakerRows() const { return rows_; }
    /// The chips shown now; null without suggestions.
    FlowChips* chips() const { return chips_; }
    QStringList recentSuggestions() const;
    KavrelLabel* countLabel() const { return count_; }
    KavrelLabel* countHint() const { return countHint_; }
    PlainButton* fewerButton() const { return fewer_; }
    PlainButton* moreButton() const { return more_; }
    PlainButton* templateRow() const { return templateRow_; }
    QString selectedTemplateName() const;
    KavrelButton* continueButton() const { return continue_; }
    KavrelModalModifier* templateChooser() const { return chooser_; }
    /// True once the templates and recent names have been loaded.
    bool isLoaded() const { return loaded_; }

protected:
    // Qt calls this at each show, so work that must happen once needs a flag to guard it.
    void showEvent(QShowEvent* event) override;
    // Sees the events of objects that have this view installed as their filter; returning true
    // keeps an event from reaching its target.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addName(bool keepFocus);
    void newNameChanged(const QString& text);
    void refresh();
    void refreshRows();
    void refreshChips();
    void load();
    QWidget* buildSpeakerCard();
    QWidget* buildAddRow();
    QWidget* buildCountRow();
    QWidget* buildTemplateRow();

    // Held as a reference, so the model has to outlive the view.
    AppModel& model_;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<V7SpeakerRow*> rows_;
    QWidget* pendingRow_ = nullptr;
    KavrelLineEdit* addField_ = nullptr;
    PlainButton* addButton_ = nullptr;
    KavrelLabel* noMailHint_ = nullptr;
    QVBoxLayout* chipsSlot_ = nullptr;
    FlowChips* chips_ = nullptr;
    KavrelLabel* count_ = nullptr;
    KavrelLabel* countHint_ = nullptr;
    PlainButton* fewer_ = nullptr;
    PlainButton* more_ = nullptr;
    PlainButton* templateRow_ = nullptr;
    KavrelLabel* templateValue_ = nullptr;
    KavrelButton* continue_ = nullptr;
    KavrelModalModifier* chooser_ = nullptr;
    QList<KavrelScreenEnter*> entrances_;

    // Stored by value, which is why the PromptTemplate header is included while the widget types
    // are only declared.
    std::vector<PromptTemplate> templates_;
    std::vector<std::string> recentSpeakers_;
    std::optional<std::string> chooserOpenSelection_;
    bool loaded_ = false;
    bool loadStarted_ = false;
};

}  // namespace kavrel
