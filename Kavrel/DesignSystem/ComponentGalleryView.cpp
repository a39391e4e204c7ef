/*
 * Builds a page of three fixed-width columns of sample controls, plus one dialog. The constructor
 * runs the three column builders first; demoMirrorA stores the controls that the accessors return
 * and that the appearance connection uses, so that connection is made last. Column widgets are
 * created without a parent and get one when the page layout takes them in. Each show sets the
 * dialog's state and starts a timer that ends in placeWindow, which picks a top-level window,
 * resizes and centres it, and clears the focus.
 */
#include "Kavrel/DesignSystem/ComponentGalleryView.hpp"

#include "Kavrel/DesignSystem/InitialSquare.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelCheckbox.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelIconButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelListGroup.hpp"
#include "Kavrel/DesignSystem/KavrelListRow.hpp"
#include "Kavrel/DesignSystem/KavrelMetaChip.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/KavrelProgress.hpp"
#include "Kavrel/DesignSystem/KavrelRadioMark.hpp"
#include "Kavrel/DesignSystem/KavrelScreenHeader.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelSkeleton.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"
#include "Kavrel/DesignSystem/ProcessingIndicator.hpp"
#include "Kavrel/DesignSystem/RecordControl.hpp"
#include "Kavrel/DesignSystem/V7Chip.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/DesignSystem/V7PillToggle.hpp"
#include "Kavrel/DesignSystem/V7Segmented.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrel {
namespace {

constexpr int column = 350;
// The chip shows the whole name and the square takes its first letter, \"S\", so a new name
// changes both.
const QString sampleName = QStringLiteral("Sanne");

KavrelLabel* galleryLabel(const QString& text) {
    return new KavrelLabel(text, KavrelTextStyle::micro, KavrelColor::textTertiary);
}

// The leading square of the "Account" row.
class IconTile final : public QWidget {
    Q_OBJECT
public:
    IconTile() { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(KavrelShapes::continuousRect(rect(), 8), KavrelColor::grouped.color());
        KavrelIcon::paint(painter, rect(), Lucide::user, 16, KavrelColor::textPrimary.color());
    }
};

// Gives back two things: the widget as the result, and its layout through the reference, which
// overwrites whatever the caller passed in. Because the layout is installed on the widget,
// controls added to it become the widget's children. Top alignment keeps the content packed at the
// top when the column is given more height.
QWidget* columnWidget(int spacing, QVBoxLayout*& layout) {
    auto* widget = new QWidget();
    widget->setFixedWidth(column);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return widget;
}

}  // namespace

ComponentGalleryView::ComponentGalleryView(bool modalOpen, QWidget* parent) : QWidget(parent), modalOpen_(modalOpen) {
    auto* page = new QHBoxLayout(this);
    // Three columns of 350, two gaps of 24 and two side margins of 24 make 1050 + 48 + 48 = 1146,
    // which fits in the width of 1170 that placeWindow asks for.
    page->setContentsMargins(24, 44, 24, 16);
    page->setSpacing(24);
    page->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Has to run before the appearance connection below, whose handler dereferences the toggle
    // created here.
    page->addWidget(demoMirrorA(), 0, Qt::AlignTop);
    page->addWidget(demoMirrorB(), 0, Qt::AlignTop);
    page->addWidget(variants(), 0, Qt::AlignTop);
    page->addStretch();

    KavrelModalHost::Options options;
    options.title = QStringLiteral("Opname beëindigen");
    options.description = QStringLiteral("Hiermee stop je de opname.");
    options.maxWidth = 384;
    options.dismissible = true;
    // The builder captures `this` and not the value of dialog_, which stays null until kavrelModal
    // returns. The buttons read the member only when clicked, and both do no more than close the
    // dialog.
    dialog_ = kavrelModal(this, options, nullptr, [this] {
        auto* stop = new KavrelButton(QStringLiteral("Opname beëindigen"),
                                      {KavrelButtonVariant::destructive, KavrelButtonSize::xl, true});
        auto* keep = new KavrelButton(QStringLiteral("Verder opnemen"), {KavrelButtonVariant::ghost, KavrelButtonSize::m, true});
        connect(stop, &QAbstractButton::clicked, this, [this] { dialog_->setPresented(false); });
        connect(keep, &QAbstractButton::clicked, this, [this] { dialog_->setPresented(false); });
        return QList<QWidget*>{stop, keep};
    });

    // The gallery is the context object, so Qt drops the connection when the gallery is destroyed
    // and the handler cannot reach a deleted toggle. The connection carries changes only; the
    // starting state is read where the toggle is made.
    connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, this,
            [this](KavrelScheme scheme) { appearanceToggle_->setOn(scheme == KavrelScheme::dark); });
}

QWidget* ComponentGalleryView::demoMirrorA() {
    QVBoxLayout* layout = nullptr;
    // The layout's own spacing is 0 because the gaps differ: 12 points follow the column label and
    // 20 separate the blocks, each added by hand.
    QWidget* widget = columnWidget(0, layout);
    layout->addWidget(galleryLabel(QStringLiteral("Demo-spiegel A")));
    layout->addSpacing(12);

    auto* settings = new KavrelIconButton(Lucide::settings, QStringLiteral("Instellingen"), 36, KavrelColor::textPrimary, {});
    layout->addWidget(new KavrelScreenHeader(QStringLiteral("Designsysteem"), QStringLiteral("Terug"), [] {}, settings));

    // Starts empty because setRuns supplies the text, in two runs so that the full stop can have a
    // colour of its own.
    auto* subtitle = new KavrelLabel(QString(), KavrelTextStyle::body, KavrelColor::textSecondary);
    subtitle->setRuns({{QStringLiteral("Dezelfde laag als de apps, nu als pakket"), KavrelColor::textSecondary},
                       {QStringLiteral("."), KavrelColor::textSignal}});
    subtitle->setWrapping(true);
    layout->addWidget(subtitle);
    layout->addSpacing(20);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    chips->addWidget(new KavrelMetaChip(QStringLiteral("Chip")), 0, Qt::AlignVCenter);
    chips->addWidget(new PillTag(QStringLiteral("Badge"), KavrelColor::controlAccent, true), 0, Qt::AlignVCenter);
    // Reads the scheme as it is now; without this the toggle could be wrong until the first
    // appearance change.
    appearanceToggle_ = new V7PillToggle(KavrelAppearance::isDark());
    chips->addWidget(appearanceToggle_, 0, Qt::AlignVCenter);
    chips->addStretch();
    layout->addLayout(chips);
    layout->addSpacing(20);

    auto* list = new KavrelListGroup();
    // Designated initialisers have to follow the order in which the row's fields are declared, and
    // fields left out keep their defaults.
    list->addRow(new KavrelListRow(
        {.title = QStringLiteral("Account"), .chevron = true, .action = [] {}, .leading = new IconTile()}));
    list->addRow(new V7Hairline());
    list->addRow(new KavrelListRow({.title = QStringLiteral("Meldingen"), .chevron = true, .action = [] {}}));
    layout->addWidget(list);
    layout->addSpacing(20);

    auto* form = new QVBoxLayout();
    form->setSpacing(12);
    field_ = new KavrelTextField(QStringLiteral("naam@bedrijf.nl"));
    form->addWidget(field_);
    checkbox_ = new KavrelCheckbox(QStringLiteral("Stuur mij het verslag"), true);
    form->addWidget(checkbox_);
    // Each entry pairs a lower-case key with its shown text, and the last argument picks the
    // starting entry by key, so a renamed key has to change in both places.
    segmented_ = new V7Segmented({{QStringLiteral("licht"), QStringLiteral("Licht")},
                                  {QStringLiteral("donker"), QStringLiteral("Donker")},
                                  {QStringLiteral("systeem"), QStringLiteral("Systeem")}},
                                 QStringLiteral("licht"));
    form->addWidget(segmented_);
    layout->addLayout(form);
    return widget;
}

QWidget* ComponentGalleryView::demoMirrorB() {
    QVBoxLayout* layout = nullptr;
    QWidget* widget = columnWidget(0, layout);
    layout->addWidget(galleryLabel(QStringLiteral("Demo-spiegel B")));
    layout->addSpacing(12);

    layout->addWidget(new InlineMessage(InlineMessage::Variant::error, QStringLiteral("Geen verbinding"),
                                        QStringLiteral("We proberen het opnieuw zodra je online bent.")));
    layout->addSpacing(20);
    layout->addWidget(new V7Hairline());
    layout->addSpacing(20);

    auto* placeholders = new QHBoxLayout();
    placeholders->setSpacing(12);
    placeholders->addWidget(new KavrelSkeleton(KavrelSkeleton::Variant::circle), 0, Qt::AlignVCenter);
    placeholders->addWidget(new KavrelSkeleton(KavrelSkeleton::Variant::line, 160), 0, Qt::AlignVCenter);
    placeholders->addStretch();
    layout->addLayout(placeholders);
    layout->addSpacing(20);

    auto* record = new QVBoxLayout();
    record->setSpacing(16);
    record->addWidget(new RecordControl(RecordControl::Mode::start, QStringLiteral("Start opname"), false, false, [] {}), 0,
                      Qt::AlignHCenter);
    record->addWidget(new KavrelButton(QStringLiteral("Verstuur verslag"),
                                       {KavrelButtonVariant::primary, KavrelButtonSize::xl, true}));
    record->addWidget(new KavrelButton(QStringLiteral("Tweede actie"),
                                       {KavrelButtonVariant::secondary, KavrelButtonSize::m, true}));
    layout->addLayout(record);
    layout->addSpacing(20);

    // The fraction is fixed at 0.64 and no pointer is kept, so the gallery never moves the bar.
    layout->addWidget(new KavrelProgress(0.64, QStringLiteral("Uploaden")));
    layout->addSpacing(20);

    auto* people = new QHBoxLayout();
    people->setSpacing(12);
    people->addWidget(new V7Chip(sampleName, [] {}), 0, Qt::AlignVCenter);
    people->addWidget(new InitialSquare(sampleName.left(1), 36, true), 0, Qt::AlignVCenter);
    people->addWidget(new ProcessingIndicator(QStringLiteral("BEZIG")), 0, Qt::AlignVCenter);
    people->addStretch();
    layout->addLayout(people);
    return widget;
}

QWidget* ComponentGalleryView::variants() {
    QVBoxLayout* layout = nullptr;
    // Unlike the two mirrors, this column lets the layout itself put an even 12 points between
    // blocks.
    QWidget* widget = columnWidget(12, layout);
    // The column label's own 12 points below coincide with the column's spacing.
    layout->addWidget(galleryLabel(QStringLiteral("Varianten")));

    layout->addWidget(new KavrelButton(QStringLiteral("Opname beëindigen"),
                                       {KavrelButtonVariant::destructive, KavrelButtonSize::xl, true}));

    auto* quiet = new QHBoxLayout();
    quiet->setSpacing(8);
    quiet->addWidget(new KavrelButton(QStringLiteral("Ghost"), {KavrelButtonVariant::ghost, KavrelButtonSize::m, false}));
    quiet->addWidget(new KavrelButton(QStringLiteral("Quiet"), {KavrelButtonVariant::quiet, KavrelButtonSize::m, false}));
    quiet->addWidget(new KavrelButton(QStringLiteral("Signal"), {KavrelButtonVariant::signal, KavrelButtonSize::m, false}));
    quiet->addStretch();
    layout->addLayout(quiet);

    auto* sizes = new QHBoxLayout();
    sizes->setSpacing(8);
    sizes->addWidget(new KavrelButton(QStringLiteral("Compact"), {KavrelButtonVariant::secondary, KavrelButtonSize::s, false}),
                     0, Qt::AlignVCenter);
    auto* disabled = new KavrelButton(QStringLiteral("Uitgeschakeld"), {KavrelButtonVariant::primary, KavrelButtonSize::m, false});
    // Uses Qt's own enabled state, so the button also refuses clicks and keyboard focus.
    disabled->setEnabled(false);
    sizes->addWidget(disabled, 0, Qt::AlignVCenter);
    sizes->addStretch();
    layout->addLayout(sizes);

    auto* marks = new QHBoxLayout();
    marks->setSpacing(16);
    marks->addWidget(new KavrelRadioMark(true), 0, Qt::AlignVCenter);
    marks->addWidget(new KavrelRadioMark(false), 0, Qt::AlignVCenter);
    marks->addWidget(new V7PillToggle(true), 0, Qt::AlignVCenter);
    marks->addWidget(new V7PillToggle(false), 0, Qt::AlignVCenter);
    auto* constant = new KavrelCheckbox(QString(), false);
    // Bound to a constant false: a click changes nothing.
    connect(constant, &QAbstractButton::toggled, constant, [constant](bool on) {
        // Unchecking emits toggled again, now with false, so the test on `on` ends the exchange
        // after one extra call.
        if (on) constant->setChecked(false);
    });
    marks->addWidget(constant, 0, Qt::AlignVCenter);
    marks->addStretch();
    layout->addLayout(marks);

    layout->addWidget(new InlineMessage(InlineMessage::Variant::success, QStringLiteral("Verstuurd. Check je inbox."),
                                        QStringLiteral("Het verslag staat in je mail.")));
    layout->addWidget(new InlineMessage(InlineMessage::Variant::warning, QStringLiteral("Opslag bijna vol.")));

    auto* list = new KavrelListGroup();
    list->addRow(new KavrelListRow(
        {.title = QStringLiteral("Geselecteerde rij"), .subtitle = QStringLiteral("Template actief"), .selected = true}));
    list->addRow(new V7Hairline());
    list->addRow(new KavrelListRow({.title = QStringLiteral("Waarde-rij"), .value = QStringLiteral("12:30"), .action = [] {}}));
    layout->addWidget(list);

    auto* placeholders = new QHBoxLayout();
    placeholders->setSpacing(12);
    placeholders->addWidget(new KavrelSkeleton(KavrelSkeleton::Variant::title), 0, Qt::AlignTop);
    placeholders->addWidget(new KavrelSkeleton(KavrelSkeleton::Variant::block, 120), 0, Qt::AlignTop);
    placeholders->addStretch();
    layout->addLayout(placeholders);
    return widget;
}

void ComponentGalleryView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KavrelColor::canvas.color());
}

// Runs at each show, also when the window system restores a minimised window. Each time the dialog
// goes back to the state given at construction, even if it was closed by hand, and the window is
// placed again.
void ComponentGalleryView::showEvent(QShowEvent*) {
    dialog_->setPresented(modalOpen_);
    // With the gallery as context object, the call is dropped if the gallery is destroyed within
    // the half second.
    QTimer::singleShot(500, this, [this] { placeWindow(); });
}

void ComponentGalleryView::placeWindow() {
    QWidget* target = nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Matches the exact title and takes the first hit, without asking whether that window is
    // visible.
    for (QWidget* window : windows) {
        if (window->isWindow() && window->windowTitle() == QLatin1String("Kavrey")) {
            target = window;
            break;
        }
    }
    // Hidden top-level widgets are skipped here, since the list holds every parentless widget,
    // shown or not. If none is visible, nothing is resized and the focus stays as it is.
    if (!target) {
        for (QWidget* window : windows) {
            if (window->isWindow() && !window->isHidden()) {
                target = window;
                break;
            }
        }
    }
    if (!target) return;
    target->resize(1170, 900);
    if (QScreen* screen = target->screen()) {
        const QRect available = screen->availableGeometry();
        // Half the frame is subtracted, not half the content, so the title bar counts towards the
        // centring. On an available area of 1920 by 1080 at the origin, center() is (959, 539); a
        // frame of 1170 by 930 then goes to (959 - 585, 539 - 465) = (374, 74).
        target->move(available.center() - QPoint(target->frameGeometry().width() / 2, target->frameGeometry().height() / 2));
    }
    // Focus is taken from whichever widget of the application holds it, whether or not it belongs
    // to the gallery; focusWidget() is null when none does.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
}

}  // namespace kavrel

#include "ComponentGalleryView.moc"
