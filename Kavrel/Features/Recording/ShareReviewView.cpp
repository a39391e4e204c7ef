/*
 * Shows the last step before a report is sent, where recipients, language and attachments are
 * chosen, and starts the sending. The coordinator's ShareComposer holds recipients, typed text and
 * attachment choices: handlers change it through updateShare(), and refresh() reads it back and
 * brings the cards, the send button, the sheets and the tab order in line. The view itself keeps
 * the inline error, the language last read and the loaded contacts, which are fetched once, on the
 * first show. isSending() joins a local flag with the model's phase and is asked before a change
 * or a second send.
 */
#include "Kavrel/Features/Recording/ShareReviewView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/FloatingPanelSurface.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelFirstFocus.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelListGroup.hpp"
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/KavrelScreenEnter.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/DesignSystem/V7PillToggle.hpp"
#include "Kavrel/DesignSystem/V7Screen.hpp"
#include "Kavrel/DesignSystem/V7Chip.hpp"
#include "Kavrel/DesignSystem/V7Square.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Recording/DisabledVeil.hpp"
#include "Kavrel/Features/Recording/FlowChips.hpp"
#include "Kavrel/Features/Recording/LanguageChoiceRow.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Recording/ReportSummaryRow.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Contacts/ContactService.hpp"
#include "KavrelCore/Contacts/RecentsStore.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

namespace kavrel {
namespace {

using Phase = RecordingPhase;

// The capitals come from the format, so the copy text itself is passed on as written.
KavrelLabel* eyebrow(const QString& text) {
    KavrelTextFormat format = KavrelTextFormat::inter(11, 700, false, 1.21);
    format.upperCase = true;
    return new KavrelLabel(text, format, KavrelColor::textSecondary);
}

// The 1-point `hairlineStrong` line under the recipient field.
class StrongLine final : public QWidget {
    Q_OBJECT
public:
    StrongLine() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The temporary painter lives to the end of the statement, so painting has ended before
        // the function returns.
        QPainter(this).fillRect(rect(), KavrelColor::hairlineStrong.color());
    }
};

}  // namespace

ShareReviewView::ShareReviewView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("shareReviewView"));
    // A click beside the controls moves the focus to the view itself and so out of the address
    // field.
    setFocusPolicy(Qt::ClickFocus);
    auto coordinator = model_.env().coordinator();

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget();
    header->setFixedHeight(32);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    back_ = new KavrelButton(copy("auth.back_from_forgot"), {KavrelButtonVariant::quiet, KavrelButtonSize::s, false});
    back_->setObjectName(QStringLiteral("shareBackButton"));
    back_->setLeading(new KavrelIcon(Lucide::chevronLeft, 16, KavrelColor::textSecondary), 4);
    connect(back_, &QAbstractButton::clicked, this, [this, coordinator] {
        // Holds even if a click comes before refresh() has disabled the button.
        if (isSending()) return;
        coordinator->backToSpeakerReview();
    });
    headerRow->addWidget(back_);
    headerRow->addStretch(1);
    headerRow->addWidget(new KavrelLabel(copy("mac.step_2_of_2"), KavrelTextFormat::inter(13, 500),
                                         KavrelColor::textSecondary));

    auto* title = new V7Title(copy("record.s2_title"), QStringLiteral("."), std::nullopt, 28, true, 20);
    auto* recipientsLabel = eyebrow(copy("record.recipients_label"));
    recipientCard_ = buildRecipientCard();
    auto* optionsLabel = eyebrow(copy("record.more_options_label"));
    optionsCard_ = buildOptionsCard();

    column->addWidget(header);
    column->addSpacing(16);
    column->addWidget(title);
    column->addWidget(recipientsLabel);
    column->addSpacing(8);
    column->addWidget(recipientCard_);
    column->addSpacing(20);
    column->addWidget(optionsLabel);
    column->addSpacing(8);
    column->addWidget(optionsCard_);
    // Numbered 0 to 5 from top to bottom. They are kept because showEvent(), not the constructor,
    // sets them entered.
    entrances_ = {kavrelScreenEnter(header, false, 0),         kavrelScreenEnter(title, false, 1),
                  kavrelScreenEnter(recipientsLabel, false, 2), kavrelScreenEnter(recipientCard_, false, 3),
                  kavrelScreenEnter(optionsLabel, false, 4),    kavrelScreenEnter(optionsCard_, false, 5)};

    // Without text for now: refreshSend() sets the label, which depends on the recipients and on
    // whether a send is running.
    send_ = new KavrelButton(QString(), V7BigCTAStyle{});
    send_->setObjectName(QStringLiteral("shareSendButton"));
    connect(send_, &QAbstractButton::clicked, this, [this] { submit(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new V7Screen(448, true, content, send_));

    KavrelModalHost::Options optionsSheet;
    optionsSheet.title = copy("record.s2_options_label");
    optionsSheet.eyebrow = copy("record.more_options_label");
    optionsSheet.description = copy("mac.share_options_desc");
    optionsSheet.maxWidth = 384;
    // The content comes from a builder, which also sets the row and toggle pointers that
    // refreshSheets() uses.
    optionsSheet_ = kavrelModal(
        this, optionsSheet, [this] { return buildOptionsSheetContent(); },
        [this]() -> QList<QWidget*> {
            auto* close = new KavrelButton(copy("record.more_options_close"),
                                           {KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
            close->setObjectName(QStringLiteral("optionsSheetClose"));
            // The lambda captures the view and reads optionsSheet_ at the click, by which time the
            // assignment around this call is done.
            connect(close, &QAbstractButton::clicked, this, [this] { optionsSheet_->setPresented(false); });
            return {close};
        });

    KavrelModalHost::Options languageSheet;
    languageSheet.title = copy("account.output_language");
    languageSheet.eyebrow = copy("record.more_options_label");
    languageSheet.description = copy("record.s2_language_sheet_desc");
    languageSheet.maxWidth = 384;
    languageSheet_ = kavrelModal(
        this, languageSheet, [this] { return buildLanguageSheetContent(); },
        [this]() -> QList<QWidget*> {
            auto* close = new KavrelButton(copy("record.more_options_close"),
                                           {KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
            close->setObjectName(QStringLiteral("languageSheetClose"));
            connect(close, &QAbstractButton::clicked, this, [this] { languageSheet_->setPresented(false); });
            return {close};
        });

    // Has to come after the cards, the slots and the send button, since refresh() uses them
    // without null checks.
    refresh();
    // The recipient field has the keyboard: an address typed at once lands there.
    KavrelFirstFocus::onAppearing(this);
    // Three signals lead to the same full refresh. The phase matters because isSending() reads it,
    // the profile because selfLabel() takes the name from it.
    connect(&model_, &AppModel::speakerRevisionChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::phaseChanged, this, [this] { refresh(); });
    connect(&model_, &AppModel::profileChanged, this, [this] { refresh(); });
}

// Lays out empty slots in the order they appear: own row, recipients, input, error, suggestions,
// chips. The refresh methods fill them later, so the position of each part is decided here, and a
// slot without content takes up no room.
QWidget* ShareReviewView::buildRecipientCard() {
    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt});
    card->setObjectName(QStringLiteral("shareRecipientCard"));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(20, 0, 20, 12);
    stack->setSpacing(0);

    selfSlot_ = new QVBoxLayout();
    selfSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(selfSlot_);
    stack->addWidget(new V7Hairline());

    recipientRows_ = new QVBoxLayout();
    recipientRows_->setContentsMargins(0, 0, 0, 0);
    recipientRows_->setSpacing(0);
    stack->addLayout(recipientRows_);

    auto* inputRow = new QHBoxLayout();
    inputRow->setContentsMargins(0, 12, 0, 10);
    inputRow->setSpacing(12);
    emailField_ = new KavrelLineEdit();
    emailField_->setObjectName(QStringLiteral("shareEmailField"));
    emailField_->setPlaceholderText(copy("auth.email_placeholder"));
    emailField_->setAccessibleName(copy("record.recipients_label"));
    auto coordinator = model_.env().coordinator();
    // textEdited fires for the user's edits but not for setText(), so refreshRecipients() can
    // write the composer's text back into the field without calling this handler again. Each edit
    // goes to the composer at once, because suggestions() reads the text from there and not from
    // the field.
    connect(emailField_, &QLineEdit::textEdited, this, [this, coordinator](const QString& text) {
        const std::string typed = text.toStdString();
        coordinator->updateShare([typed](ShareComposer& share) { share.pendingInput = typed; });
        // The error was about the earlier text, so the first edit takes it away.
        inlineError_.reset();
        refresh();
    });
    // Return and the plus button share commitPending(), so both check the input alike.
    connect(emailField_, &QLineEdit::returnPressed, this, [this] { commitPending(); });
    inputRow->addWidget(emailField_, 1);
    addButton_ = PlainButton::icon(Lucide::plus, 18, KavrelColor::textPrimary, 40, copy("mac.share_add_recipient"),
                                   [this] { commitPending(); });
    addButton_->setObjectName(QStringLiteral("shareAddButton"));
    addButton_->setFace({KavrelColor::grouped, KavrelColor::pressed, std::nullopt, 12});
    inputRow->addWidget(addButton_);
    stack->addLayout(inputRow);
    stack->addWidget(new StrongLine());

    errorSlot_ = new QVBoxLayout();
    errorSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(errorSlot_);
    suggestionSlot_ = new QVBoxLayout();
    suggestionSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(suggestionSlot_);
    chipSlot_ = new QVBoxLayout();
    chipSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(chipSlot_);
    new DisabledVeil(card, KavrelColor::card, 24);
    return card;
}

// The two rows start with empty values; refresh() fills them from outputLanguageLabel() and
// optionsSummary().
QWidget* ShareReviewView::buildOptionsCard() {
    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt});
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    languageRow_ = new ReportSummaryRow(copy("account.output_language"), QString(), [this] {
        // Checked at the press, so no sheet opens once sending has begun.
        if (!isSending()) languageSheet_->setPresented(true);
    });
    languageRow_->setObjectName(QStringLiteral("shareLanguageRow"));
    optionsRow_ = new ReportSummaryRow(copy("record.s2_options_label"), QString(), [this] {
        if (!isSending()) optionsSheet_->setPresented(true);
    });
    optionsRow_->setObjectName(QStringLiteral("shareOptionsRow"));
    stack->addWidget(languageRow_);
    stack->addWidget(new V7Hairline());
    stack->addWidget(optionsRow_);
    new DisabledVeil(card, KavrelColor::card, 24);
    return card;
}

// Each option is one wide button with a toggle that only displays: a press flips the flag in the
// composer, and refreshSheets() sets the toggle to what the composer then holds. The rows and
// toggles are kept in members so that later refreshes can reach them.
QWidget* ShareReviewView::buildOptionsSheetContent() {
    auto coordinator = model_.env().coordinator();
    // Returns the row and hands its toggle back through the last parameter, because the caller
    // needs both.
    auto toggleRow = [this](const QString& title, const QString& sub, const QString& name,
                            std::function<void()> action, V7PillToggle** toggle) {
        auto* row = new PlainButton(title, std::move(action));
        row->setObjectName(name);
        // The height may grow beyond the hint but not fall below it, which leaves room for the
        // wrapped text under the title.
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 14, 0, 14);
        layout->setSpacing(12);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        texts->addWidget(new KavrelLabel(title, KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                         KavrelColor::textPrimary));
        auto* subLabel = new KavrelLabel(sub, KavrelTextStyle::subtext, KavrelColor::textSecondary);
        subLabel->setWrapping(true);
        texts->addWidget(subLabel);
        layout->addLayout(texts, 1);
        layout->addSpacing(12);
        *toggle = new V7PillToggle(false);
        layout->addWidget(*toggle);
        return row;
    };
    auto* content = new QWidget();
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    V7PillToggle* wordToggle = nullptr;
    V7PillToggle* transcriptToggle = nullptr;
    auto* word = toggleRow(copy("record.output_word_label"), copy("mac.share_word_sub"),
                           QStringLiteral("optionsWordRow"), [this, coordinator] {
                               // The sheet can already be open when sending starts, so the action
                               // checks again.
                               if (isSending()) return;
                               // Flips the composer's own flag instead of copying the toggle's
                               // state, so the composer stays the one source.
                               coordinator->updateShare([](ShareComposer& s) { s.attachmentWord = !s.attachmentWord; });
                           },
                           &wordToggle);
    auto* transcript = toggleRow(copy("record.output_transcript_label"), copy("mac.share_transcript_sub"),
                                 QStringLiteral("optionsTranscriptRow"), [this, coordinator] {
                                     if (isSending()) return;
                                     coordinator->updateShare(
                                         [](ShareComposer& s) { s.includeTranscription = !s.includeTranscription; });
                                 },
                                 &transcriptToggle);
    stack->addWidget(word);
    stack->addWidget(new V7Hairline());
    stack->addWidget(transcript);
    wordRow_ = word;
    wordToggle_ = wordToggle;
    transcriptRow_ = transcript;
    transcriptToggle_ = transcriptToggle;
    // The toggles were made in the off position; this sets them to the composer's flags. It must
    // follow the assignments above, or the null checks in refreshSheets() would pass the new
    // toggles by.
    refreshSheets();
    return content;
}

// Both rows are made unselected; refreshSheets() at the end marks the one that matches
// outputLanguage_ and so must run after dutchRow_ and englishRow_ are set. The codes handed to
// chooseLanguage() are the same ones refreshSheets() compares with.
QWidget* ShareReviewView::buildLanguageSheetContent() {
    auto* group = new KavrelListGroup();
    auto* dutch = new LanguageChoiceRow(copy("account.language_nl"), false, [this] { chooseLanguage("nl"); });
    dutch->setObjectName(QStringLiteral("languageDutchRow"));
    auto* english = new LanguageChoiceRow(copy("record.lang_en"), false, [this] { chooseLanguage("en"); });
    english->setObjectName(QStringLiteral("languageEnglishRow"));
    group->addRow(dutch);
    group->addRow(new V7Hairline());
    group->addRow(english);
    dutchRow_ = dutch;
    englishRow_ = english;
    refreshSheets();
    return group;
}

// Qt can send this event again after the view was hidden, so the load is held to the first time,
// while the entrances are set entered on every show.
void ShareReviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (KavrelScreenEnter* entrance : entrances_) entrance->setEntered(true);
    if (!loadStarted_) load();
}

// Sets the flag, takes the language, then fetches contacts and recent addresses through
// BackgroundCall. The refresh() at the end needs neither list and shows the language; the one in
// the result callback brings in suggestions and chips.
void ShareReviewView::load() {
    loadStarted_ = true;
    outputLanguage_ = model_.env().coordinator()->outputLanguage();
    struct Loaded {
        std::vector<UserContact> contacts;
        std::vector<std::string> recents;
    };
    auto contacts = model_.env().contactService();
    auto recents = model_.env().recentsStore();
    // The work captures the two services and not the view, whose members are touched only in the
    // second callback.
    BackgroundCall::start<Loaded>(
        this,
        [contacts, recents] {
            Loaded loaded;
            // A missing service or a failed listing leaves its list empty and does not hold up the
            // other one.
            if (contacts)
                if (auto listed = contacts->listContacts()) loaded.contacts = std::move(*listed);
            if (recents) loaded.recents = recents->recentRecipients();
            return loaded;
        },
        [this](Loaded loaded) {
            contacts_ = std::move(loaded.contacts);
            recentEmails_ = std::move(loaded.recents);
            loaded_ = true;
            refresh();
        });
    refresh();
}

// sending_ covers the time from the press until the outcome of submitShare() arrives; the phase
// covers the uploads and the finalising, also for a view that is built in the middle of them.
bool ShareReviewView::isSending() const {
    const Phase phase = model_.phase();
    return sending_ || phase == Phase::waitingForUploads || phase == Phase::finalizing;
}

QString ShareReviewView::selfLabel() const {
    // A blank name is no name: the address stands in, as in the sidebar's footer.
    const auto& profile = model_.profile();
    // Only the test trims: a name with spaces around it is returned as it stands.
    if (profile && profile->fullName && !QString::fromStdString(*profile->fullName).trimmed().isEmpty())
        return QString::fromStdString(*profile->fullName);
    return QString::fromStdString(model_.env().coordinator()->share().hostEmail);
}

// Gives up to three contact addresses that contain the typed text, in the order of the contact
// list. The own address and those already added are left out. Both sides are compared in lower
// case while the result keeps its spelling: typing "AN" finds a contact whose address holds "Jan".
QStringList ShareReviewView::suggestions() const {
    const ShareComposer share = model_.env().coordinator()->share();
    QString query = QString::fromStdString(share.pendingInput);
    // Spaces and tabs go from both ends, so " an " searches for "an"; blanks in the middle stay.
    while (!query.isEmpty() && (query.front() == QLatin1Char(' ') || query.front() == QLatin1Char('\t')))
        query.remove(0, 1);
    while (!query.isEmpty() && (query.back() == QLatin1Char(' ') || query.back() == QLatin1Char('\t'))) query.chop(1);
    query = query.toLower();
    // Without this return an empty query would match every contact, since a string always contains
    // the empty one.
    if (query.isEmpty()) return {};
    QSet<QString> taken{QString::fromStdString(share.hostEmail).toLower()};
    for (const auto& recipient : share.recipients) taken.insert(QString::fromStdString(recipient.email).toLower());
    QStringList kept;
    for (const UserContact& contact : contacts_) {
        const QString email = QString::fromStdString(contact.email);
        const QString lower = email.toLower();
        if (!lower.contains(query) || taken.contains(lower)) continue;
        kept.append(email);
        if (kept.size() == 3) break;
    }
    return kept;
}

// Offers up to four addresses, recent recipients before contacts, without the own address, those
// already added and repeats. With recents A, B, a and contacts C, B, D, E, none of them taken, the
// result is A, B, C, D: "a" and the second B have been seen, and the fourth hit ends the loop.
QStringList ShareReviewView::recentChips() const {
    const ShareComposer share = model_.env().coordinator()->share();
    QSet<QString> taken{QString::fromStdString(share.hostEmail).toLower()};
    for (const auto& recipient : share.recipients) taken.insert(QString::fromStdString(recipient.email).toLower());
    QStringList candidates;
    for (const std::string& email : recentEmails_) candidates.append(QString::fromStdString(email));
    for (const UserContact& contact : contacts_) candidates.append(QString::fromStdString(contact.email));
    QSet<QString> seen;
    QStringList kept;
    for (const QString& candidate : candidates) {
        const QString lower = candidate.toLower();
        if (taken.contains(lower) || seen.contains(lower)) continue;
        // Remembered in lower case but kept as first spelled, so the spelling among the recents
        // wins over the contact's.
        seen.insert(lower);
        kept.append(candidate);
        if (kept.size() == 4) break;
    }
    return kept;
}

QString ShareReviewView::optionsSummary() const {
    const ShareComposer share = model_.env().coordinator()->share();
    // The test for both has to come first; after the single tests it would never be reached.
    if (share.attachmentWord && share.includeTranscription) return copy("record.s2_options_summary_both");
    if (share.attachmentWord) return copy("record.output_word_label");
    if (share.includeTranscription) return copy("record.s2_options_summary_transcript");
    return copy("mac.share_only_report");
}

// Everything but "en" reads as Dutch, an empty code too, so the row has a label whatever
// outputLanguage_ holds before load().
QString ShareReviewView::outputLanguageLabel() const {
    return outputLanguage_ == "en" ? copy("record.lang_en") : copy("account.language_nl");
}

void ShareReviewView::chooseLanguage(const std::string& code) {
    auto coordinator = model_.env().coordinator();
    coordinator->updateOutputLanguage(code);
    // What the recording will carry, not what was asked.
    outputLanguage_ = coordinator->outputLanguage();
    // Carries the language on to the summary row and to the choice rows of the sheet.
    refresh();
}

// Has the composer take over the typed text, then looks at what is still pending. An invalid
// remainder raises the inline error and leaves the focus alone; otherwise the focus returns to the
// field, so after a press on plus the next address can be typed at once. The closing refresh()
// shows the new rows and whatever text remains.
void ShareReviewView::commitPending() {
    auto coordinator = model_.env().coordinator();
    coordinator->updateShare([](ShareComposer& share) { share.commitPendingInputForSend(); });
    if (coordinator->share().pendingHasInvalidToken()) inlineError_ = copy("mac.share_invalid_email");
    else emailField_->setFocus(Qt::OtherFocusReason);
    refresh();
}

// Marks and shows the sending, lets submitShare() run through BackgroundCall, then clears the mark
// and turns the outcome into an inline error or none. The check at the top keeps a second press
// from starting a second submission.
void ShareReviewView::submit() {
    if (isSending()) return;
    // Set before refresh(), which asks isSending() and then disables the cards and the buttons.
    sending_ = true;
    inlineError_.reset();
    refresh();
    auto coordinator = model_.env().coordinator();
    using Outcome = RecordingCoordinator::SubmitOutcome;
    BackgroundCall::start<Outcome>(
        this, [coordinator] { return coordinator->submitShare(true); },
        [this](Outcome outcome) {
            // Cleared for every outcome, so that after a refusal the controls can come back; after
            // started, isSending() rests on the phase alone.
            sending_ = false;
            switch (outcome) {
                case Outcome::committedPendingInput: inlineError_.reset(); break;
                case Outcome::invalidPendingInput: inlineError_ = copy("mac.share_invalid_email_fix"); break;
                case Outcome::offline: inlineError_ = copy("mac.share_offline"); break;
                case Outcome::started: break;
            }
            refresh();
        });
}

// Brings the whole view in line with the composer, the model and the local state. The tab order
// comes last, because it is read from the rows, suggestions and chips that the earlier calls have
// built.
void ShareReviewView::refresh() {
    refreshRecipients();
    refreshSuggestions();
    refreshSend();
    refreshSheets();
    const bool sending = isSending();
    // What is shown while sending is what is being sent.
    recipientCard_->setEnabled(!sending);
    back_->setEnabled(!sending);
    optionsCard_->setEnabled(!sending);
    languageRow_->setValue(outputLanguageLabel());
    optionsRow_->setValue(optionsSummary());
    followLayoutWithTab();
}

// Chains the widgets pairwise in reading order, from the back button to the send button. Qt puts a
// newly made widget at the end of the chain, so a row or suggestion built later would otherwise be
// reached only after the send button.
void ShareReviewView::followLayoutWithTab() {
    QList<QWidget*> order{back_};
    for (const RecipientRow& row : recipientRowsShown_) order << row.remove;
    order << emailField_ << addButton_;
    // Suggestions and chips are not kept in members, so they are looked up below the card, the
    // suggestions by object name so that no other button of the card is caught.
    for (PlainButton* suggestion : recipientCard_->findChildren<PlainButton*>(QStringLiteral("shareSuggestion")))
        order << suggestion;
    for (V7Chip* chip : recipientCard_->findChildren<V7Chip*>()) order << chip;
    order << languageRow_ << optionsRow_ << send_;
    // The bound stops one short of the end, since each step links a pair: 7 widgets give 6 links.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

// Brings the own row, the recipient rows, the address field and the inline error in line with the
// current state. Each is compared first and touched only where it differs.
void ShareReviewView::refreshRecipients() {
    const ShareComposer share = model_.env().coordinator()->share();
    refreshSelfRow();

    // Rows are kept by position: typing, adding or removing one changes only what differs.
    while (recipientRowsShown_.size() > share.recipients.size()) {
        // The last row goes, whichever recipient was removed. With A, B, C and B taken out, row 2
        // is dropped and row 1 is rewritten from B to C, so the index in each remove button still
        // matches its recipient.
        LayoutContent::discard(recipientRowsShown_.back().holder);
        recipientRowsShown_.pop_back();
    }
    for (std::size_t i = 0; i < share.recipients.size(); ++i) {
        const QString email = QString::fromStdString(share.recipients[i].email);
        // The loop goes up by one, so at most the next free place is missing and appending puts
        // row i at place i.
        if (i == recipientRowsShown_.size()) recipientRowsShown_.push_back(buildRecipientRow(i));
        RecipientRow& row = recipientRowsShown_[i];
        // A row without a badge is new and is filled in any case, even if its stored email already
        // equals the text.
        if (row.email == email && row.badge) continue;
        row.email = email;
        row.holder->setAccessibleName(email);
        row.address->setText(email);
        row.remove->setAccessibleName(KavrelCopy::shared().text("mac.share_remove_x", {{u"email", email}}));
        replaceBadge(row.badge, row.line, new V7Square(V7Square::Style::outlined, 36, email));
    }

    const QString pending = QString::fromStdString(share.pendingInput);
    // While the user types, the composer already has this very text and the field is left alone.
    // Otherwise setText() moves the cursor to the end, so the old position is restored, cut to the
    // new length: position 7 in a text that is now empty becomes 0.
    if (emailField_->text() != pending) {
        const int cursor = emailField_->cursorPosition();
        emailField_->setText(pending);
        emailField_->setCursorPosition(std::min(cursor, int(pending.size())));
    }

    // shownError_ tells what the slot holds, so a refresh with the same error keeps the message
    // widget instead of building it anew.
    if (inlineError_ != shownError_) {
        shownError_ = inlineError_;
        LayoutContent::clear(errorSlot_);
        if (inlineError_) {
            auto* holder = new QWidget();
            auto* layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 12, 0, 0);
            auto* message = new InlineMessage(InlineMessage::Variant::error, copy("mac.share_invalid_email_title"),
                                              *inlineError_);
            message->setObjectName(QStringLiteral("shareInlineError"));
            layout->addWidget(message);
            errorSlot_->addWidget(holder);
        }
    }
}

// Builds the row on the first call and only relabels it later. The test on selfRow_ lets the first
// call through even when the label is empty and so equal to an empty shownSelfLabel_.
void ShareReviewView::refreshSelfRow() {
    const QString label = selfLabel();
    if (selfRow_ && label == shownSelfLabel_) return;
    shownSelfLabel_ = label;
    if (!selfRow_) {
        selfRow_ = new QWidget();
        selfRow_->setObjectName(QStringLiteral("shareSelfRow"));
        selfLine_ = new QHBoxLayout(selfRow_);
        selfLine_->setContentsMargins(0, 12, 0, 12);
        selfLine_->setSpacing(12);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        selfName_ = new KavrelLabel(QString(), KavrelTextFormat::inter(15, 600), KavrelColor::textPrimary);
        selfName_->setObjectName(QStringLiteral("shareSelfName"));
        texts->addWidget(selfName_);
        texts->addWidget(
            new KavrelLabel(copy("record.s2_self_sub"), KavrelTextStyle::subtext, KavrelColor::textSecondary));
        selfLine_->addLayout(texts, 1);
        selfSlot_->addWidget(selfRow_);
    }
    // The suffix gets its own colour and stays out of the badge, which is made from the label
    // alone.
    selfName_->setRuns({{label, KavrelColor::textPrimary}, {copy("mac.you_suffix"), KavrelColor::textSecondary}});
    selfName_->setAccessibleName(label + copy("mac.you_suffix"));
    replaceBadge(selfBadge_, selfLine_, new V7Square(V7Square::Style::filled, 36, label));
}

// Makes a row without text or badge and adds it at the end of recipientRows_; refreshRecipients()
// fills it in right after. The index is fixed for the life of the row, which works because rows
// are added and dropped only at the end.
ShareReviewView::RecipientRow ShareReviewView::buildRecipientRow(std::size_t index) {
    RecipientRow row;
    row.holder = new QWidget();
    row.holder->setObjectName(QStringLiteral("shareRecipientRow"));
    auto* column = new QVBoxLayout(row.holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row.line = new QHBoxLayout();
    row.line->setContentsMargins(0, 12, 0, 12);
    row.line->setSpacing(12);
    row.address = new KavrelLabel(QString(), KavrelTextFormat::inter(15, 600), KavrelColor::textPrimary);
    // Ignoring the width hint keeps a long address from widening the card; the label gets what the
    // badge and the button leave.
    row.address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row.line->addWidget(row.address, 1);
    auto coordinator = model_.env().coordinator();
    row.remove = PlainButton::icon(Lucide::x, 15, KavrelColor::textSecondary, 40, QString(),
                                   [coordinator, at = std::ptrdiff_t(index)] {
                                       coordinator->updateShare([at](ShareComposer& s) { s.removeRecipient(at); });
                                   });
    row.remove->setObjectName(QStringLiteral("shareRemoveButton"));
    row.line->addWidget(row.remove);
    column->addLayout(row.line);
    column->addWidget(new V7Hairline());
    recipientRows_->addWidget(row.holder);
    return row;
}

// The pointer comes by reference, so the caller's field follows the swap. The new badge goes in at
// position 0, left of the text. The line must already belong to a widget, which then becomes the
// badge's parent.
void ShareReviewView::replaceBadge(V7Square*& badge, QHBoxLayout* line, V7Square* fresh) {
    // The badge draws the first character of the whole text it is given.
    if (badge) LayoutContent::discard(badge);
    badge = fresh;
    badge->setObjectName(QStringLiteral("shareBadge"));
    line->insertWidget(0, badge);
}

// Rebuilds the suggestion panel and the chips, each only when its list has changed, so an
// unchanged list keeps its buttons and their focus.
void ShareReviewView::refreshSuggestions() {
    auto coordinator = model_.env().coordinator();
    const QStringList suggested = suggestions();
    // With no suggestions the slot's count is 0 and this branch runs on every refresh, but then it
    // only clears an empty slot.
    if (suggested != shownSuggestions_ || suggestionSlot_->count() == 0) {
        LayoutContent::clear(suggestionSlot_);
        shownSuggestions_ = suggested;
        if (!suggested.isEmpty()) {
            auto* holder = new QWidget();
            auto* outer = new QVBoxLayout(holder);
            outer->setContentsMargins(0, 12, 0, 0);
            auto* panel = new FloatingPanelSurface(16, KavrelShadow::e2);
            panel->setObjectName(QStringLiteral("shareSuggestions"));
            auto* stack = new QVBoxLayout(panel);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            for (int i = 0; i < suggested.size(); ++i) {
                const QString email = suggested[i];
                // The handler keeps its own copy of the address, as the loop variable is gone by
                // the time of a press.
                auto* button = new PlainButton(email, [coordinator, email] {
                    const std::string address = email.toStdString();
                    coordinator->updateShare([address](ShareComposer& s) { s.addRecipient(address); });
                });
                button->setObjectName(QStringLiteral("shareSuggestion"));
                button->setFace({std::nullopt, KavrelColor::pressed, std::nullopt, 0});
                auto* row = new QHBoxLayout(button);
                row->setContentsMargins(12, 10, 12, 10);
                auto* text = new KavrelLabel(email, KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600),
                                             KavrelColor::textPrimary);
                text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
                row->addWidget(text, 1);
                row->addWidget(new KavrelIcon(Lucide::plus, 14, KavrelColor::textSecondary));
                stack->addWidget(button);
                // A line goes between the buttons and none after the last: three suggestions get
                // two lines.
                if (i + 1 < suggested.size()) stack->addWidget(new V7Hairline());
            }
            outer->addWidget(panel);
            suggestionSlot_->addWidget(holder);
        }
    }

    const QStringList chips = recentChips();
    // An empty list with an empty slot is passed over here; an empty slot is filled only if there
    // are chips to show.
    if (chips != shownChips_ || (chipSlot_->count() == 0 && !chips.isEmpty())) {
        LayoutContent::clear(chipSlot_);
        shownChips_ = chips;
        if (!chips.isEmpty()) {
            auto* holder = new QWidget();
            auto* layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 16, 0, 4);
            auto* flow = new FlowChips(chips, [coordinator](const QString& chip) {
                const std::string address = chip.toStdString();
                coordinator->updateShare([address](ShareComposer& s) { s.addRecipient(address); });
            });
            flow->setObjectName(QStringLiteral("shareChips"));
            layout->addWidget(flow);
            chipSlot_->addWidget(holder);
        }
    }
}

// While sending, the button shows progress and is disabled; otherwise its label tells how many
// people get the report.
void ShareReviewView::refreshSend() {
    const bool sending = isSending();
    if (sending) {
        send_->setText(copy("record.send_processing"));
        // Dots already in place are kept, so further refreshes while sending do not replace them.
        // With no leading widget qobject_cast gives null, and the dots are added.
        if (!qobject_cast<KavrelLoadingDots*>(send_->leading())) send_->setLeading(new KavrelLoadingDots(), 10);
    } else {
        // The composer's own label is Dutch only; the same count in the interface's language.
        const int others = model_.env().coordinator()->share().externalCount();
        // The host is counted in: 2 others read as 3, and 0 others have a text of their own.
        send_->setText(others == 0 ? copy("mac.share_send_only_me")
                                   : KavrelCopy::shared().text("mac.share_send_to_n",
                                                               {{u"count", QString::number(others + 1)}}));
        if (send_->leading()) send_->setLeading(nullptr, 0);
    }
    send_->setAccessibleName(send_->text());
    send_->setEnabled(!sending);
    // The new label can need another width, so the layout is told to ask for the size again.
    send_->updateGeometry();
    send_->update();
}

// The null checks let this run before a sheet's content has been built. Both builders call it at
// their end, so fresh content starts with the current values.
void ShareReviewView::refreshSheets() {
    const ShareComposer share = model_.env().coordinator()->share();
    const bool sending = isSending();
    if (wordToggle_) wordToggle_->setOn(share.attachmentWord);
    if (transcriptToggle_) transcriptToggle_->setOn(share.includeTranscription);
    if (wordRow_) wordRow_->setEnabled(!sending);
    // The codes are compared exactly, so at most one of the two rows is marked.
    if (dutchRow_) dutchRow_->setSelected(outputLanguage_ == "nl");
    if (englishRow_) englishRow_->setSelected(outputLanguage_ == "en");
}

}  // namespace kavrel

#include "ShareReviewView.moc"
