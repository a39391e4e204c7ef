/*
 * Builds the first review step, where the speakers, their number and the report template are
 * settled before continuing. The speaker list itself lives in the coordinator: typing, pasting,
 * chips and the stepper all change it through updateSpeakers(), and the view keeps no second copy.
 * refresh() carries the state back into the widgets; it runs at the end of the constructor, on two
 * model signals and when the background load delivers templates and recent names. The builders
 * must therefore have set their widget pointers before the first refresh(). Rows are reused by
 * position, while the chips are replaced as a whole when their labels change.
 */
#include "Kavrel/Features/Recording/SpeakerReviewView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/KavrelScreenEnter.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/DesignSystem/V7Screen.hpp"
#include "Kavrel/DesignSystem/V7Square.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Recording/FlowChips.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Recording/ShimmerBlock.hpp"
#include "Kavrel/Features/Recording/TemplateChooserList.hpp"
#include "Kavrel/Features/Recording/V7SpeakerRow.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Contacts/RecentsStore.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Templates/TemplateService.hpp"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

namespace kavrel {
namespace {

// Moves in from both ends over spaces and tabs only, so inner spaces and line breaks stay: "  Ann
// Lee " gives "Ann Lee". Text that is all blanks gives an empty string, which the callers take as
// no name.
QString nameTrimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

// Tells a list from a single name: "Ann, Bob" and "Ann;Bob" hold a separator, "Ann Bob" does not.
bool holdsSeparator(const QString& text) {
    return text.contains(QLatin1Char(',')) || text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('\n'));
}

// The count between the stepper buttons: a number, or a dash while there is none.
class CountBox final : public QWidget {
    Q_OBJECT
public:
    // Adding the label to the layout makes it a child of this box, so the view's count_ pointer is
    // good only while the box exists.
    explicit CountBox(KavrelLabel* label) {
        setFixedSize(56, 40);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KavrelShapes::strokeInsideRect(painter, rect(), 12, 1, KavrelColor::borderControl.color());
    }
};

PlainButton* stepperButton(Lucide icon, const QString& label, std::function<void()> action) {
    auto* button = PlainButton::icon(icon, 16, KavrelColor::textPrimary, 40, label, std::move(action));
    button->setFace({KavrelColor::canvas, KavrelColor::pressed, KavrelColor::borderControl, -1});
    return button;
}

}  // namespace

SpeakerReviewView::SpeakerReviewView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("speakerReviewView"));
    // Lets a click on an empty part of the view take the focus away from the add field, whose
    // FocusOut then hides the mail hint.
    setFocusPolicy(Qt::ClickFocus);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* step = new KavrelLabel(copy("mac.step_1_of_2"), KavrelTextFormat::inter(13, 500), KavrelColor::textSecondary);
    step->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    step->setFixedHeight(32);
    auto* title = new V7Title(copy("record.s1_title"), QStringLiteral("?"), copy("record.s1_sub"), 28, false, 12);
    auto* card = buildSpeakerCard();
    column->addWidget(step);
    column->addSpacing(8);
    column->addWidget(title);
    column->addWidget(card);
    // The entrances are kept so that showEvent() can start them; the last argument numbers the
    // three parts from top to bottom.
    entrances_ = {kavrelScreenEnter(step, false, 0), kavrelScreenEnter(title, false, 1),
                  kavrelScreenEnter(card, false, 2)};

    continue_ = new KavrelButton(copy("mac.speakers_continue"), V7BigCTAStyle{});
    continue_->setObjectName(QStringLiteral("speakersContinueButton"));
    auto coordinator = model_.env().coordinator();
    connect(continue_, &QAbstractButton::clicked, this, [coordinator] { coordinator->confirmSpeakers(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new V7Screen(448, true, content, continue_));

    KavrelModalHost::Options options;
    options.eyebrow = copy("record.output_layout_label");
    options.title = copy("record.template_heading");
    options.description = copy("record.template_sub");
    options.maxWidth = 560;
    options.dismissible = true;
    // The content builder reads templates_ and chooserOpenSelection_ when it is run, not when it
    // is handed over here, so it picks up templates that arrive after construction. The template
    // row must store the selection before it presents the sheet.
    chooser_ = kavrelModal(
        this, options,
        [this]() -> QWidget* {
            auto env = &model_.env();
            return new TemplateChooserList(env->coordinator(), env->templateRecents(), templates_,
                                           chooserOpenSelection_,
                                           [this] { model_.setSpeakerRevision(model_.speakerRevision() + 1); });
        },
        [this]() -> QList<QWidget*> {
            auto* close = new KavrelButton(copy("record.more_options_close"),
                                           {KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
            close->setObjectName(QStringLiteral("templateChooserClose"));
            // chooser_ is read at the click through this. It could not be captured by value,
            // because it is still being assigned while this lambda is created.
            connect(close, &QAbstractButton::clicked, this, [this] { chooser_->setPresented(false); });
            return {close};
        });

    // The first refresh() fills the widgets without waiting for a signal. It writes through
    // pointers such as rowsLayout_, count_ and templateValue_, so it has to follow
    // buildSpeakerCard().
    refresh();
    connect(&model_, &AppModel::speakerRevisionChanged, this, [this] { refresh(); });
    // The mapping flag decides whether the pending row is visible, so a change in it needs a
    // refresh even when the speaker list stays the same.
    connect(&model_, &AppModel::isMappingInFlightChanged, this, [this] { refresh(); });
}

QWidget* SpeakerReviewView::buildSpeakerCard() {
    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt});
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(20, 0, 20, 0);
    stack->setSpacing(0);

    // This empty layout holds the place above the pending row. refreshRows() appends to it later,
    // so new speakers still land above the pending and add rows.
    rowsLayout_ = new QVBoxLayout();
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    stack->addLayout(rowsLayout_);

    pendingRow_ = new QWidget();
    pendingRow_->setObjectName(QStringLiteral("speakerPendingRow"));
    {
        auto* column = new QVBoxLayout(pendingRow_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* row = new QHBoxLayout();
        row->setContentsMargins(0, 12, 0, 12);
        row->setSpacing(12);
        auto* badge = new V7Square(V7Square::Style::chip, 36);
        // The dots are a bare child of the badge and not part of a layout, so they are centred by
        // hand: a hint 20 wide is moved to x = (36 - 20) / 2 = 8.
        auto* spinner = new KavrelLoadingDots(badge);
        spinner->move((36 - spinner->sizeHint().width()) / 2, (36 - spinner->sizeHint().height()) / 2);
        row->addWidget(badge);
        row->addWidget(new ShimmerBlock(112, 14));
        row->addStretch(1);
        column->addLayout(row);
        column->addWidget(new V7Hairline());
    }
    stack->addWidget(pendingRow_);

    stack->addWidget(buildAddRow());
    noMailHint_ = new KavrelLabel(copy("record.s1_no_mail"), KavrelTextStyle::subtext, KavrelColor::textSecondary);
    noMailHint_->setObjectName(QStringLiteral("speakerNoMailHint"));
    noMailHint_->setWrapping(true);
    noMailHint_->setContentsMargins(0, 0, 0, 10);
    // Stays hidden until the add field gets the focus; eventFilter() switches it.
    noMailHint_->hide();
    stack->addWidget(noMailHint_);

    // Keeps the chips' place in the card. It holds at most one holder, and takes no contents while
    // there is nothing to suggest.
    chipsSlot_ = new QVBoxLayout();
    chipsSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(chipsSlot_);

    stack->addWidget(new V7Hairline());
    stack->addWidget(buildCountRow());
    countHint_ = new KavrelLabel(copy("record.s1_count_hint_large"), KavrelTextStyle::caption,
                                 KavrelColor::textSecondary);
    countHint_->setObjectName(QStringLiteral("speakerCountHint"));
    countHint_->setWrapping(true);
    countHint_->setContentsMargins(0, 2, 0, 12);
    stack->addWidget(countHint_);
    stack->addWidget(new V7Hairline());
    stack->addWidget(buildTemplateRow());
    return card;
}

QWidget* SpeakerReviewView::buildAddRow() {
    auto* row = new QWidget();
    // No field keeps this row, so eventFilter() recognises it by this object name. Changing the
    // name here alone would stop a click on the row from focusing the field.
    row->setObjectName(QStringLiteral("speakerAddRow"));
    row->installEventFilter(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);
    auto* badge = new V7Square(V7Square::Style::dashed, 36, std::nullopt, std::nullopt, Lucide::plus);
    // Lets a press on the badge go through to the row, where the event filter moves the focus to
    // the field.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(badge);

    addField_ = new KavrelLineEdit();
    addField_->setObjectName(QStringLiteral("speakerAddField"));
    addField_->setPlaceholderText(copy("record.s1_add_name"));
    addField_->setAccessibleName(copy("record.s1_add_name"));
    addField_->installEventFilter(this);
    // textChanged also fires on changes made by code, so each clear() of a filled field comes back
    // through newNameChanged() with empty text and hides the add button.
    connect(addField_, &QLineEdit::textChanged, this, [this](const QString& text) { newNameChanged(text); });
    connect(addField_, &QLineEdit::returnPressed, this, [this] { addName(true); });
    layout->addWidget(addField_, 1);

    addButton_ = PlainButton::icon(Lucide::plus, 18, KavrelColor::textPrimary, 40, copy("mac.rec_add_speaker"),
                                   [this] { addName(true); });
    addButton_->setObjectName(QStringLiteral("speakerAddButton"));
    addButton_->hide();
    layout->addWidget(addButton_);
    return row;
}

QWidget* SpeakerReviewView::buildCountRow() {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(10);
    layout->addWidget(new KavrelLabel(copy("record.s1_count_label"),
                                      KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                      KavrelColor::textPrimary),
                      1);
    auto coordinator = model_.env().coordinator();
    // The view sets no bounds on the count here; what a step down or up does is left to
    // bumpCount().
    fewer_ = stepperButton(Lucide::minus, copy("mac.rec_fewer_speakers"), [coordinator] {
        coordinator->updateSpeakers([](SpeakerListModel& list) { list.bumpCount(-1); });
    });
    fewer_->setObjectName(QStringLiteral("speakerFewerButton"));
    more_ = stepperButton(Lucide::plus, copy("mac.rec_more_speakers"), [coordinator] {
        coordinator->updateSpeakers([](SpeakerListModel& list) { list.bumpCount(1); });
    });
    more_->setObjectName(QStringLiteral("speakerMoreButton"));
    // Starts empty; refresh() puts in the number or the dash.
    count_ = new KavrelLabel(QString(), KavrelTextFormat::inter(16, 600, true), KavrelColor::textPrimary);
    count_->setObjectName(QStringLiteral("speakerCount"));
    layout->addWidget(fewer_);
    layout->addWidget(new CountBox(count_));
    layout->addWidget(more_);
    return row;
}

QWidget* SpeakerReviewView::buildTemplateRow() {
    templateRow_ = new PlainButton(copy("record.output_layout_label"), [this] {
        // Takes the selection as it is at the moment of opening, and must come before
        // setPresented(), since the content builder passes it to the list.
        chooserOpenSelection_ = model_.env().coordinator()->selectedTemplateId();
        chooser_->setPresented(true);
    });
    templateRow_->setObjectName(QStringLiteral("speakerTemplateRow"));
    templateRow_->setMinimumHeight(56);
    auto* layout = new QHBoxLayout(templateRow_);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    layout->addWidget(new KavrelLabel(copy("record.output_layout_label"),
                                      KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                      KavrelColor::textPrimary));
    layout->addStretch(1);
    templateValue_ = new KavrelLabel(QString(), KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600),
                                     KavrelColor::textPrimary);
    templateValue_->setObjectName(QStringLiteral("speakerTemplateValue"));
    layout->addWidget(templateValue_);
    layout->addWidget(new KavrelIcon(Lucide::chevronRight, 18, KavrelColor::textTertiary));
    return templateRow_;
}

void SpeakerReviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (KavrelScreenEnter* entrance : entrances_) entrance->setEntered(true);
    // A widget can be shown many times, but the load runs once per view.
    if (!loadStarted_) load();
}

void SpeakerReviewView::load() {
    // Set before the call starts and not on its completion, so a second show during the load does
    // not start another.
    loadStarted_ = true;
    struct Loaded {
        std::vector<PromptTemplate> templates;
        std::vector<std::string> recents;
    };
    auto templates = model_.env().templateService();
    auto recents = model_.env().recentsStore();
    // The work lambda captures the two services and not the view, so it touches no widgets. The
    // results reach the members in the second lambda, both in one step.
    BackgroundCall::start<Loaded>(
        this,
        [templates, recents] {
            Loaded loaded;
            // A missing service or a listing without a result leaves the templates empty. The load
            // still completes, and selectedTemplateName() then shows its general text.
            if (templates)
                if (auto listed = templates->listTemplates("nl")) loaded.templates = std::move(*listed);
            if (recents) loaded.recents = recents->recentSpeakers();
            return loaded;
        },
        [this](Loaded loaded) {
            templates_ = std::move(loaded.templates);
            recentSpeakers_ = std::move(loaded.recents);
            loaded_ = true;
            // Must follow the assignments, because the chips are built from recentSpeakers_ and
            // the template name is looked up in templates_.
            refresh();
        });
}

// Offers up to four recent names, in their stored order, that are not in the speaker list yet,
// ignoring case. With "bob" listed and Ann, Bob, Cem, Dee, Eva, Fay as recents, the result is Ann,
// Cem, Dee, Eva. It is empty until the load has finished.
QStringList SpeakerReviewView::recentSuggestions() const {
    QSet<QString> present;
    for (const auto& speaker : model_.env().coordinator()->speakerList().speakers)
        present.insert(QString::fromStdString(speaker.name).toLower());
    QStringList suggestions;
    for (const std::string& name : recentSpeakers_) {
        const QString text = QString::fromStdString(name);
        if (present.contains(text.toLower())) continue;
        suggestions.append(text);
        if (suggestions.size() == 4) break;
    }
    return suggestions;
}

// Falls back to a general text when no template is selected, and also when the selected id is not
// in templates_, as before the load is done.
QString SpeakerReviewView::selectedTemplateName() const {
    if (const auto id = model_.env().coordinator()->selectedTemplateId()) {
        for (const PromptTemplate& item : templates_)
            if (item.id == *id) return QString::fromStdString(item.name);
    }
    return copy("record.report_settings_subtitle");
}

void SpeakerReviewView::addName(bool keepFocus) {
    const QString trimmed = nameTrimmed(addField_->text());
    // The text has been read already, so the field can be emptied for blank input too; a line of
    // spaces is cleared and adds nobody.
    addField_->clear();
    if (!trimmed.isEmpty()) {
        const std::string name = trimmed.toStdString();
        model_.env().coordinator()->updateSpeakers([name](SpeakerListModel& list) { list.addManual(name); });
    }
    // Puts the cursor back after a click on the button, so the next name can be typed straight
    // away.
    if (keepFocus) addField_->setFocus(Qt::OtherFocusReason);
}

// Runs at each change of the field. Typing "Ann" only shows the button; the comma in "Ann," sends
// the whole text to addFromPaste() without a press of Return.
void SpeakerReviewView::newNameChanged(const QString& text) {
    addButton_->setVisible(!nameTrimmed(text).isEmpty());
    if (!holdsSeparator(text)) return;
    // A list (pasted, or a name followed by a comma) is added at once.
    const std::string pasted = text.toStdString();
    model_.env().coordinator()->updateSpeakers([pasted](SpeakerListModel& list) { list.addFromPaste(pasted); });
    // This calls the method again with empty text. That nested call hides the button and stops at
    // the separator check, so it does not loop.
    addField_->clear();
}

void SpeakerReviewView::refresh() {
    refreshRows();
    refreshChips();
    const SpeakerListModel list = model_.env().coordinator()->speakerList();
    pendingRow_->setVisible(model_.isMappingInFlight());
    // No value means there is no count to show, which is kept apart from a count of zero: zero is
    // shown as a number, no value as a dash.
    const auto shown = list.displaySpeakerCount();
    count_->setText(shown ? QString::number(*shown) : QStringLiteral("—"));
    count_->setColor(shown ? KavrelColor::textPrimary : KavrelColor::textSecondary);
    // Reads the text back from the label, so it must come after setText(). The template row below
    // depends on the same order.
    count_->setAccessibleName(copy("record.s1_count_label") + QStringLiteral(": ") + count_->text());
    // The hint appears from 11 speakers on; 10, or no count at all, keeps it hidden.
    countHint_->setVisible(shown && *shown >= 11);
    templateValue_->setText(selectedTemplateName());
    templateRow_->setAccessibleName(copy("record.output_layout_label") + QStringLiteral(": ") + templateValue_->text());
}

// Matches the rows to the list by index. With five rows and three speakers, the last two rows go
// and the first three are updated; with three rows and five speakers, two are appended.
void SpeakerReviewView::refreshRows() {
    const SpeakerListModel list = model_.env().coordinator()->speakerList();
    const int count = int(list.speakers.size());
    // Rows are kept by position, so an edit under way in one survives a change elsewhere.
    while (rows_.size() > count) {
        V7SpeakerRow* row = rows_.takeLast();
        // The holder contains the row and its hairline, so removing it takes both away.
        QWidget* holder = row->parentWidget();
        rowsLayout_->removeWidget(holder);
        // deleteLater() waits for the event loop, so the holder is hidden at once. The delay also
        // keeps a row alive if its own action led to this refresh.
        holder->hide();
        holder->deleteLater();
    }
    for (int i = 0; i < count; ++i) {
        if (i < rows_.size()) {
            // After a removal the same position may stand for another speaker, so the index and
            // the data are both handed over again.
            rows_[i]->setSpeaker(i, list.speakers[std::size_t(i)]);
            continue;
        }
        auto* holder = new QWidget();
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* row = new V7SpeakerRow(model_.env().coordinator(), i, list.speakers[std::size_t(i)]);
        row->setObjectName(QStringLiteral("speakerRow%1").arg(i));
        column->addWidget(row);
        column->addWidget(new V7Hairline());
        rowsLayout_->addWidget(holder);
        rows_.append(row);
    }
}

void SpeakerReviewView::refreshChips() {
    const QStringList labels = recentSuggestions();
    // Unchanged labels keep the existing chips, so a refresh for another reason does not rebuild
    // them.
    if (chips_ && chips_->labels() == labels) return;
    if (chips_) {
        QWidget* old = chips_->parentWidget();
        chipsSlot_->removeWidget(old);
        old->hide();
        // A click on a chip can be what leads here, since its name is then in the list, so the
        // chips must not be destroyed while their handler may still be running.
        old->deleteLater();
        // Without this, the next call would read labels from a deleted widget if nothing is left
        // to suggest now.
        chips_ = nullptr;
    }
    if (labels.isEmpty()) return;
    auto coordinator = model_.env().coordinator();
    chips_ = new FlowChips(labels, [coordinator](const QString& label) {
        const std::string name = label.toStdString();
        coordinator->updateSpeakers([name](SpeakerListModel& list) { list.addManual(name); });
    });
    chips_->setObjectName(QStringLiteral("speakerChips"));
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    // The space of 10 below the chips belongs to the holder, so it disappears along with them.
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(chips_);
    chipsSlot_->addWidget(holder);
}

// Watches the add field and its row. Events go on to their normal handling, except for a pasted
// list, which is consumed here.
bool SpeakerReviewView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == addField_) {
        if (event->type() == QEvent::FocusIn) noMailHint_->show();
        if (event->type() == QEvent::FocusOut) noMailHint_->hide();
        // The type is checked before the cast, as only a key event may be treated as a QKeyEvent.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
            // A one-line field would drop the line breaks of a pasted list: take the text whole.
            const QString pasted = QGuiApplication::clipboard()->text();
            if (holdsSeparator(pasted)) {
                QString text = addField_->text();
                // The clipboard text is joined with what was typed, at the cursor: "Ann " with the
                // cursor at its end and "Lee\nBob" pasted give "Ann Lee\nBob".
                text.insert(addField_->cursorPosition(), pasted);
                const std::string whole = text.toStdString();
                model_.env().coordinator()->updateSpeakers(
                    [whole](SpeakerListModel& list) { list.addFromPaste(whole); });
                addField_->clear();
                // Stops the field from pasting the text itself, which would bring the same names
                // in a second time.
                return true;
            }
        }
    } else if (watched->objectName() == QLatin1String("speakerAddRow") && event->type() == QEvent::MouseButtonPress) {
        // The row itself takes no text, so a press beside the field acts as a press on it.
        addField_->setFocus(Qt::MouseFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kavrel

#include "SpeakerReviewView.moc"
