/*
 * Declares the screen's widget as one QWidget that keeps its own state and gives read access to it
 * and to its child widgets. The model comes in through the constructor and stays as a reference,
 * while contacts, recent addresses, the language code and the inline error are held here by value.
 * The private steps fall into builders that return a widget, refresh methods that bring shown
 * parts up to date, and actions such as submit(). Widgets of the two sheets are reached through
 * guarded pointers, since they come and go while the view lives on.
 */
#pragma once

#include "Kavrel/DesignSystem/V7PillToggle.hpp"
#include "Kavrel/Features/Recording/LanguageChoiceRow.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "KavrelCore/Contacts/UserContact.hpp"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;

namespace kavrel {

// Types used here only through plain pointers or references need no more than a declaration.
// PlainButton, V7PillToggle and LanguageChoiceRow are included in full, because turning a QPointer
// into a raw pointer in the inline getters needs the complete type.
class AppModel;
class FlowChips;
class KavrelButton;
class KavrelLineEdit;
class KavrelModalModifier;
class KavrelScreenEnter;
class KavrelLabel;
class ReportSummaryRow;
class V7Square;

/// The second review step: who receives the report (the coordinator's share composer, edited in
/// place), the report's language and options, and sending. One screen for the review and the
/// wait for the uploads and the finalisation that follows the send.
class ShareReviewView final : public QWidget {
    Q_OBJECT
public:
    // The view keeps a reference to the model, so the model must outlive it.
    explicit ShareReviewView(AppModel& model, QWidget* parent = nullptr);

    bool isSending() const;
    QString selfLabel() const;
    QStringList suggestions() const;
    QStringList recentChips() const;
    QString optionsSummary() const;
    QString outputLanguageLabel() const;
    // Returns a reference into the view: a later change of language shows through it, and it dies
    // with the view.
    const std::string& outputLanguage() const { return outputLanguage_; }
    const std::optional<QString>& inlineError() const { return inlineError_; }
    // Reports loaded_ and not loadStarted_, so a load that has merely begun does not count.
    bool isLoaded() const { return loaded_; }

    QWidget* recipientCard() const { return recipientCard_; }
    KavrelLineEdit* emailField() const { return emailField_; }
    PlainButton* addButton() const { return addButton_; }
    KavrelButton* sendButton() const { return send_; }
    KavrelButton* backButton() const { return back_; }
    ReportSummaryRow* languageRow() const { return languageRow_; }
    ReportSummaryRow* optionsRow() const { return optionsRow_; }
    KavrelModalModifier* optionsSheet() const { return optionsSheet_; }
    KavrelModalModifier* languageSheet() const { return languageSheet_; }
    /// The rows of the open sheets; null while their sheet is closed.
    PlainButton* wordRow() const { return wordRow_; }
    PlainButton* transcriptRow() const { return transcriptRow_; }
    V7PillToggle* wordToggle() const { return wordToggle_; }
    V7PillToggle* transcriptToggle() const { return transcriptToggle_; }
    LanguageChoiceRow* dutchRow() const { return dutchRow_; }
    LanguageChoiceRow* englishRow() const { return englishRow_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Plain pointers do not turn null when Qt deletes a widget, so an entry must not be used after
    // its holder is gone.
    struct RecipientRow {
        QWidget* holder = nullptr;
        QHBoxLayout* line = nullptr;
        V7Square* badge = nullptr;
        KavrelLabel* address = nullptr;
        PlainButton* remove = nullptr;
        QString email;
    };

    void commitPending();
    void submit();
    void chooseLanguage(const std::string& code);
    void refresh();
    void refreshRecipients();
    void refreshSelfRow();
    RecipientRow buildRecipientRow(std::size_t index);
    // The pointer is taken by reference so that the caller's own field can be repointed to the
    // fresh square; the same helper fits selfBadge_ and a row's badge.
    static void replaceBadge(V7Square*& badge, QHBoxLayout* line, V7Square* fresh);
    void refreshSuggestions();
    void refreshSend();
    void refreshSheets();
    /// Tab goes down the screen as it is laid out, also through the rows, suggestions and chips
    /// made after the send button.
    void followLayoutWithTab();
    void load();
    QWidget* buildRecipientCard();
    QWidget* buildOptionsCard();
    QWidget* buildOptionsSheetContent();
    QWidget* buildLanguageSheetContent();

    AppModel& model_;
    std::optional<QString> inlineError_;
    std::vector<UserContact> contacts_;
    std::vector<std::string> recentEmails_;
    bool sending_ = false;
    // This code applies until another one is chosen.
    std::string outputLanguage_ = "nl";
    bool loaded_ = false;
    bool loadStarted_ = false;

    KavrelButton* back_ = nullptr;
    QWidget* recipientCard_ = nullptr;
    QWidget* optionsCard_ = nullptr;
    QWidget* selfRow_ = nullptr;
    QHBoxLayout* selfLine_ = nullptr;
    KavrelLabel* selfName_ = nullptr;
    V7Square* selfBadge_ = nullptr;
    QString shownSelfLabel_;
    std::vector<RecipientRow> recipientRowsShown_;
    std::optional<QString> shownError_;
    QVBoxLayout* selfSlot_ = nullptr;
    QVBoxLayout* recipientRows_ = nullptr;
    KavrelLineEdit* emailField_ = nullptr;
    PlainButton* addButton_ = nullptr;
    QVBoxLayout* errorSlot_ = nullptr;
    QVBoxLayout* suggestionSlot_ = nullptr;
    QVBoxLayout* chipSlot_ = nullptr;
    QStringList shownSuggestions_;
    QStringList shownChips_;
    ReportSummaryRow* languageRow_ = nullptr;
    ReportSummaryRow* optionsRow_ = nullptr;
    KavrelButton* send_ = nullptr;
    KavrelModalModifier* optionsSheet_ = nullptr;
    KavrelModalModifier* languageSheet_ = nullptr;
    QList<KavrelScreenEnter*> entrances_;
    // Parts of a sheet live only while it is open.
    QPointer<PlainButton> wordRow_;
    // A QPointer turns null by itself when its widget is destroyed, so wordToggle() cannot hand
    // out a dangling address once the sheet's content is gone.
    QPointer<V7PillToggle> wordToggle_;
    QPointer<PlainButton> transcriptRow_;
    QPointer<V7PillToggle> transcriptToggle_;
    QPointer<LanguageChoiceRow> dutchRow_;
    QPointer<LanguageChoiceRow> englishRow_;
};

}  // namespace kavrel
