/*
 * Builds the sample report mail once as a widget tree and then keeps it current in place. The
 * constructor lays out the scrolling column and calls `buildCard`, which keeps pointers to the
 * labels, pills and frame that change later. `show` writes a new preview into those, and
 * `fillFrame` replaces the frame's contents when the sections or terms differ. `fillFrame` reads
 * `preview_` rather than a parameter, so `show` has to store the preview before calling it. The
 * free helpers return widgets without a parent; the layout they are added to gives them one, and
 * with it an owner.
 */
#include "Kavrel/Features/Templates/TemplatePreviewPane.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/FlowLayout.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Templates/BoldLeadText.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Features/Templates/PreviewPill.hpp"
#include "KavrelCore/Templates/TemplatePreviewDemo.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimeZone>
#include <QVBoxLayout>
#include <chrono>

namespace kavrel {
namespace {

// Feeds the avatar's letter and the sender name. The fixed sentences in the constructor and in
// `buildCard` spell the name out themselves, so a change here does not reach them.
const QString brand = QStringLiteral("Kavrey");

// The length is passed along because a `string_view` need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Upper case is a property of the format, so callers pass normally cased text. Wrapping is off for
// the short fixed headings; section titles come from the settings and turn it on.
KavrelLabel* caps(const QString& text, bool wraps = false) {
    KavrelTextFormat format = KavrelTextFormat::inter(11, 700, false, 1.0);
    format.upperCase = true;
    auto* label = new KavrelLabel(text, format, KavrelColor::textSecondary);
    label->setWrapping(wraps);
    return label;
}

KavrelLabel* wrapping(const QString& text, KavrelTextStyle style, KavrelColor color) {
    auto* label = new KavrelLabel(text, style, color);
    label->setWrapping(true);
    return label;
}

/// A "•" in a 16-point column before `content`, aligned on their tops.
QWidget* bulletRow(QWidget* content) {
    auto* row = new QWidget();
    // The layout is installed on `row`, so both the bullet and `content` become children of `row`
    // and are deleted with it. Stretch 1 gives `content` the width left beside the bullet, which a
    // wrapping label needs.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bullet = new KavrelLabel(QStringLiteral("\u2022"), KavrelTextStyle::subtext, KavrelColor::textPrimary);
    bullet->setFixedWidth(16);
    layout->addWidget(bullet, 0, Qt::AlignTop);
    layout->addWidget(content, 1, Qt::AlignTop);
    return row;
}

/// The sender's round avatar: the brand's first letter and a signal-red full stop.
class Avatar final : public QWidget {
    Q_OBJECT
public:
    // There is no layout inside; `paintEvent` derives its positions from this size. Because the
    // class has Q_OBJECT in a .cpp, the .moc include at the end of the file must stay.
    Avatar() { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(KavrelShapes::circle(rect()), KavrelColor::controlAccent.color());
        const KavrelTextFormat format = KavrelTextFormat::inter(14, 700);
        const QString letter = brand.left(1);
        const double letterWidth = KavrelTextPainter::width(letter, format);
        const double dotWidth = KavrelTextPainter::width(QStringLiteral("."), format);
        // Centres the letter and the stop as one unit. With a letter 10 wide and a stop 4 wide in
        // the 34 of the widget, x is (34 - 10 - 4) / 2 = 10, so the letter starts at 10 and the
        // stop at 20.
        const double x = (width() - letterWidth - dotWidth) / 2;
        // The extra 1 gives the glyph slack beyond its measured width. The stop still starts at `x
        // + letterWidth`, so the slack does not move it.
        KavrelTextPainter::drawLine(painter, QRectF(x, 0, letterWidth + 1, height()), letter, format,
                                    KavrelColor::textOnAccent.color());
        KavrelTextPainter::drawLine(painter, QRectF(x + letterWidth, 0, dotWidth + 1, height()), QStringLiteral("."),
                                    format, KavrelColor::textSignal.color());
    }
};

// Bundles a divider with its gaps, so callers add one widget. The side margins are zero, which
// lets the line span the column.
QWidget* hairlineWithSpace(int above, int below) {
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, above, 0, below);
    layout->addWidget(new V7Hairline());
    return holder;
}

// Chooses one of three bodies under the heading: action rows when `actions` is set, bullets for
// two or more lines, and otherwise a single paragraph. The quote can follow whichever body was
// chosen.
QWidget* sectionBlock(const TemplateBuilderPreview::Section& section) {
    auto* block = new QWidget();
    block->setObjectName(QStringLiteral("previewSection-") + QString::fromStdString(section.id));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(caps(QString::fromStdString(section.title), true));
    column->addSpacing(9);
    // This tests whether the list is present, not whether it has entries. A present but empty list
    // still takes this branch and leaves the heading without rows, and `lines` and `body` are then
    // ignored.
    if (section.actions) {
        auto* list = new QVBoxLayout();
        list->setSpacing(8);
        for (const auto& action : *section.actions) {
            auto* row = new QHBoxLayout();
            row->setSpacing(0);
            // Built by hand instead of through `bulletRow`, because here the bullet is centred
            // against a row that also holds pills, while `bulletRow` aligns to the top.
            auto* bullet = new KavrelLabel(QStringLiteral("\u2022"), KavrelTextStyle::subtext, KavrelColor::textPrimary);
            bullet->setFixedWidth(16);
            row->addWidget(bullet, 0, Qt::AlignVCenter);
            auto* text = new KavrelLabel(QString::fromStdString(action.tekst), KavrelTextFormat::inter(13, 500),
                                         KavrelColor::textPrimary);
            text->setWrapping(true);
            // Stretch 1 makes the text take the spare width, which pushes the two pills to the
            // right edge. The row's own spacing is 0, so the gaps of 8 and 4 are added explicitly.
            row->addWidget(text, 1, Qt::AlignVCenter);
            row->addSpacing(8);
            row->addWidget(new PreviewPill(PreviewPill::Kind::blushTag, QString::fromStdString(action.wie)), 0,
                           Qt::AlignVCenter);
            row->addSpacing(4);
            row->addWidget(new PreviewPill(PreviewPill::Kind::tag, QString::fromStdString(action.deadline)), 0,
                           Qt::AlignVCenter);
            list->addLayout(row);
        }
        column->addLayout(list);
    } else if (section.lines.size() >= 2) {
        auto* list = new QVBoxLayout();
        list->setSpacing(5);
        for (const auto& line : section.lines)
            list->addWidget(bulletRow(wrapping(QString::fromStdString(line), KavrelTextStyle::subtext, KavrelColor::textPrimary)));
        column->addLayout(list);
    } else {
        // Exactly one line is shown as plain text without a bullet; with no lines at all, `body`
        // is used instead.
        const std::string& text = section.lines.size() == 1 ? section.lines.front() : section.body;
        column->addWidget(wrapping(QString::fromStdString(text), KavrelTextStyle::subtext, KavrelColor::textPrimary));
    }
    // The block ends with its own gap of 14, with or without a quote. The dividers and the frame's
    // bottom margin in `buildCard` count on it.
    column->addSpacing(14);
    if (section.showQuote) {
        auto* quote = new QWidget();
        quote->setObjectName(QStringLiteral("previewQuote"));
        auto* row = new QHBoxLayout(quote);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* bar = new KavrelSurface(KavrelSurface::Look{KavrelColor::hairline, 0, std::nullopt, std::nullopt});
        bar->setFixedWidth(3);
        row->addWidget(bar);
        // Despite the name, this is the plain caption format. The slant is set on the label's font
        // below, and since `font()` hands back a copy, it takes effect through `setFont`.
        KavrelTextFormat italic = KavrelTextFormat::of(KavrelTextStyle::caption);
        auto* sentence = new KavrelLabel(
            QStringLiteral("\"Dit besluit geeft ons eindelijk duidelijkheid over de volgende stap.\""), italic,
            KavrelColor::textSecondary);
        sentence->setWrapping(true);
        QFont font = sentence->font();
        font.setItalic(true);
        sentence->setFont(font);
        auto* inset = new QVBoxLayout();
        inset->setContentsMargins(0, 4, 0, 4);
        inset->addWidget(sentence);
        row->addLayout(inset, 1);
        column->addWidget(quote);
        column->addSpacing(14);
    }
    return block;
}

}  // namespace

TemplatePreviewPane::TemplatePreviewPane(QWidget* parent) : KavrelScrollArea(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* content = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 0, std::nullopt, std::nullopt});
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->addWidget(caps(QStringLiteral("Zo wordt het verslag")), 0, Qt::AlignBottom);
    header->addStretch(1);
    header->addWidget(new KavrelLabel(QStringLiteral("Past zich direct aan je keuzes aan"), KavrelTextStyle::caption,
                                      KavrelColor::textSecondary),
                      0, Qt::AlignBottom);
    column->addLayout(header);
    column->addSpacing(10);
    // The card exists from here on, but its title, date, type, attachment name and frame stay
    // empty until the first `show`.
    card_ = buildCard();
    column->addWidget(card_);
    column->addSpacing(10);
    column->addWidget(wrapping(QStringLiteral("De teksten hierboven zijn voorbeelden; in het echte verslag vult Kavrey ze "
                                              "met wat er in het gesprek is gezegd."),
                               KavrelTextStyle::caption, KavrelColor::textSecondary));
    // Takes up the leftover height when the viewport is taller than the content, so the card keeps
    // its natural height at the top.
    column->addStretch(1);
    setContent(content);
}

// Runs once, from the constructor, which adds the result to its column. It sets the members `show`
// and `fillFrame` write to, without null checks there, so those assignments must stay.
QWidget* TemplatePreviewPane::buildCard() {
    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::card, 24, KavrelColor::hairline, KavrelShadow::e2});
    card->setObjectName(QStringLiteral("previewMailCard"));
    card->setAccessibleName(QStringLiteral("Voorbeeld van het verslag in je mail"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 26, 28, 22);
    column->setSpacing(0);

    auto* sender = new QHBoxLayout();
    sender->setSpacing(10);
    sender->addWidget(new Avatar());
    auto* name = new KavrelLabel(brand, KavrelTextFormat::inter(15, 650), KavrelColor::textPrimary);
    // Replaces the single text with two runs, because the stop needs a different colour from the
    // name. `show` does the same for the title.
    name->setRuns({{brand, KavrelColor::textPrimary}, {QStringLiteral("."), KavrelColor::textSignal}});
    sender->addWidget(name);
    auto* badge = new KavrelSurface(KavrelSurface::Look{KavrelColor::controlAccent, 8, std::nullopt, std::nullopt});
    auto* badgeInset = new QHBoxLayout(badge);
    badgeInset->setContentsMargins(8, 4, 8, 4);
    KavrelTextFormat badgeFormat = KavrelTextFormat::inter(10, 700, false, 1.1);
    badgeFormat.upperCase = true;
    badgeInset->addWidget(new KavrelLabel(QStringLiteral("Nieuw"), badgeFormat, KavrelColor::textOnAccent));
    sender->addWidget(badge, 0, Qt::AlignVCenter);
    sender->addStretch(1);
    sender->addWidget(new KavrelLabel(QStringLiteral("Nu"), KavrelTextStyle::caption, KavrelColor::textTertiary));
    column->addLayout(sender);

    column->addSpacing(16);
    KavrelTextFormat titleFormat = KavrelTextFormat::inter(21, 650, false, -0.525);
    titleFormat.lineSpacing = 2;
    title_ = new KavrelLabel(QString(), titleFormat, KavrelColor::textPrimary);
    title_->setObjectName(QStringLiteral("previewTitle"));
    title_->setWrapping(true);
    column->addWidget(title_);
    column->addSpacing(12);

    auto* meta = new QWidget();
    auto* metaFlow = new FlowLayout(6, meta);
    datePill_ = new PreviewPill(PreviewPill::Kind::meta, QString());
    metaFlow->addWidget(datePill_);
    // The duration is fixed sample data, so no pointer to this pill is kept, unlike the date and
    // type pills around it.
    metaFlow->addWidget(new PreviewPill(PreviewPill::Kind::meta, qs(TemplatePreviewDemo::duur)));
    typePill_ = new PreviewPill(PreviewPill::Kind::meta, QString());
    typePill_->setObjectName(QStringLiteral("previewTypePill"));
    metaFlow->addWidget(typePill_);
    column->addWidget(meta);

    column->addWidget(hairlineWithSpace(14, 0));
    auto* people = new QHBoxLayout();
    people->setContentsMargins(0, 11, 0, 11);
    people->setSpacing(6);
    people->addWidget(caps(QStringLiteral("Deelnemers")));
    people->addSpacing(4);
    for (const auto name : TemplatePreviewDemo::deelnemers) people->addWidget(new PreviewPill(PreviewPill::Kind::stone, qs(name)));
    people->addStretch(1);
    column->addLayout(people);
    column->addWidget(new V7Hairline());

    column->addSpacing(16);
    frame_ = new KavrelSurface(KavrelSurface::Look{KavrelColor::clear, 8, KavrelColor::hairline, std::nullopt});
    frame_->setObjectName(QStringLiteral("previewInnerFrame"));
    frameLayout_ = new QVBoxLayout(frame_);
    // The bottom margin is 2 because the content already ends with a gap of 14: together they make
    // 16, equal to the other three sides.
    frameLayout_->setContentsMargins(16, 16, 16, 2);
    frameLayout_->setSpacing(0);
    column->addWidget(frame_);

    column->addSpacing(16);
    column->addWidget(caps(QStringLiteral("Volledige transcriptie")));
    column->addSpacing(9);
    auto* attachment = new KavrelSurface(KavrelSurface::Look{KavrelColor::clear, 8, KavrelColor::hairline, std::nullopt});
    auto* attachmentRow = new QHBoxLayout(attachment);
    attachmentRow->setContentsMargins(14, 9, 14, 9);
    attachmentRow->setSpacing(9);
    attachmentRow->addWidget(new KavrelIcon(Lucide::paperclip, 15, KavrelColor::textSecondary));
    attachment_ = new KavrelLabel(QString(), KavrelTextFormat::inter(13, 500), KavrelColor::textPrimary);
    attachmentRow->addWidget(attachment_);
    attachmentRow->addWidget(new KavrelLabel(QStringLiteral("\u00A0\u00B7 bijlage"), KavrelTextFormat::inter(13, 400),
                                             KavrelColor::textTertiary));
    attachmentRow->addStretch(1);
    column->addWidget(attachment);

    column->addWidget(hairlineWithSpace(14, 0));
    column->addSpacing(12);
    column->addWidget(wrapping(QStringLiteral("Audio binnen een minuut na verwerking gewist. Geen archief bij Kavrey."),
                               KavrelTextStyle::caption, KavrelColor::textSecondary));
    return card;
}

// The name of the sections block is looked up under its own copy key and inserted, so the sentence
// follows when that text changes.
QString TemplatePreviewPane::emptySectionsText() {
    const KavrelCopy& copy = KavrelCopy::shared();
    return copy.text("mac.tb_preview_no_sections", {{u"sections", copy.text("mac.tb_sections")}});
}

void TemplatePreviewPane::show(const TemplateBuilderPreview& preview) {
    // Must be worked out before `preview_` is overwritten, or the comparison would find no
    // difference. A change of title alone leaves the frame's widgets in place; one edited term
    // rebuilds them. The count test fills the frame on the first call even when the preview equals
    // the default one that `preview_` starts with.
    const bool frameChanged = preview.sections != preview_.sections || preview.terms != preview_.terms ||
                              frameLayout_->count() == 0;
    preview_ = preview;
    const QString title = QString::fromStdString(preview.title);
    title_->setRuns({{title, KavrelColor::textPrimary}, {QStringLiteral("."), KavrelColor::textSignal}});
    // One reading of the clock serves both the date pill and the attachment name, so they cannot
    // fall on different sides of a minute or a day. Both are refreshed on each call, even for an
    // unchanged preview.
    const Date now = std::chrono::system_clock::now();
    const std::string zone = QTimeZone::systemTimeZoneId().toStdString();
    datePill_->setText(QString::fromStdString(TemplatePreviewDemo::demoDatumTijd(now, zone)));
    typePill_->setText(QString::fromStdString(preview.typeLabel));
    attachment_->setText(QString::fromStdString(TemplatePreviewDemo::demoBijlage(now, zone)));
    if (frameChanged) fillFrame();
}

void TemplatePreviewPane::fillFrame() {
    // Clearing first keeps the frame at a single child, the `content` widget added at the end.
    LayoutContent::clear(frameLayout_);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This sentence stands in for the sections alone; the glossary can still follow it.
    if (preview_.sections.empty()) {
        auto* empty = wrapping(emptySectionsText(), KavrelTextStyle::subtext, KavrelColor::textSecondary);
        empty->setObjectName(QStringLiteral("previewEmpty"));
        column->addWidget(empty);
        column->addSpacing(14);
    }
    bool first = true;
    for (const auto& section : preview_.sections) {
        // A divider goes before each section except the first, so three sections get two. It asks
        // for 0 above because the previous block ended with 14, and for 14 below, which centres
        // the line in the gap.
        if (!first) column->addWidget(hairlineWithSpace(0, 14));
        first = false;
        column->addWidget(sectionBlock(section));
    }
    if (!preview_.terms.empty()) {
        // Without sections the glossary follows the empty-state sentence directly, set apart by
        // that sentence's gap of 14 alone.
        if (!preview_.sections.empty()) column->addWidget(hairlineWithSpace(0, 14));
        auto* glossary = new QWidget();
        glossary->setObjectName(QStringLiteral("previewGlossary"));
        auto* list = new QVBoxLayout(glossary);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(5);
        list->addWidget(caps(QStringLiteral("Vaste termen en afkortingen")));
        list->addSpacing(4);  // 9 under the heading, with the list's own 5
        for (const auto& term : preview_.terms) {
            // An `afk` of "KPI" with a `betekenis` of "kerncijfer" reads "KPI = kerncijfer", with
            // "KPI" as the lead part.
            list->addWidget(bulletRow(new BoldLeadText(QString::fromStdString(term.afk),
                                                       QStringLiteral(" = ") + QString::fromStdString(term.betekenis),
                                                       KavrelTextStyle::subtext, KavrelColor::textPrimary)));
        }
        column->addWidget(glossary);
        column->addSpacing(14);
    }
    frameLayout_->addWidget(content);
    // Qt shows a widget added to an already visible parent only after a return to the event loop,
    // so it is shown here at once. If the frame is not visible yet, the content appears together
    // with it.
    if (frame_->isVisible()) content->show();
}

}  // namespace kavrel

#include "TemplatePreviewPane.moc"
