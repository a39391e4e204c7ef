#include "Kavrel/Features/Dashboard/TipBodyLabel.hpp"

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"
#include "Kavrel/Features/Shared/InlineMarkdown.hpp"

namespace kavrel {

TipBodyLabel::TipBodyLabel(ExternalLinkOpener openLink, QWidget* parent, KavrelColor color)
    : QLabel(parent), openLink_(std::move(openLink)), color_(color),
      focusRing_(new KavrelFocusRing(this, [this] {
          return KavrelFocusRing::Outline{KavrelShapes::continuousRect(QRectF(rect()).adjusted(-4, -2, 4, 2), 6)};
      })) {
    setObjectName(QStringLiteral("tipBody"));
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFont(KavrelTextFormat::of(KavrelTextStyle::subtext).font());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    applyColours();
    connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, this, [this] { applyColours(); });
    connect(this, &QLabel::linkActivated, this, &TipBodyLabel::linkClicked);
}

// The ring asks for the outline on the focus leaving, which QWidget's destructor still sends.
TipBodyLabel::~TipBodyLabel() { delete focusRing_; }

void TipBodyLabel::setMarkdown(const QString& markdown) {
    if (markdown == markdown_ && !text().isEmpty()) return;
    markdown_ = markdown;
    showText();
    setAccessibleName(markdown);
}

void TipBodyLabel::showText() {
    QString html = InlineMarkdown::toHtml(markdown_);
    // A Tab stop only where there is a link to reach: plain text would take the focus unseen.
    const bool links = html.contains(QLatin1String("<a "));
    setFocusPolicy(links ? Qt::StrongFocus : Qt::NoFocus);
    // Links are the text's own colour, underlined: rich text would give them the platform's blue,
    // whatever the palette says.
    if (links)
        html.replace(QLatin1String("<a href="),
                     QStringLiteral("<a style=\"color: %1\" href=").arg(color_.color().name(QColor::HexRgb)));
    setText(html);
}

void TipBodyLabel::applyColours() {
    QPalette colours = palette();
    const QColor text = color_.color();
    colours.setColor(QPalette::WindowText, text);
    colours.setColor(QPalette::Text, text);
    colours.setColor(QPalette::Link, text);
    colours.setColor(QPalette::LinkVisited, text);
    setPalette(colours);
    if (!markdown_.isEmpty()) showText();
}

void TipBodyLabel::linkClicked(const QString& link) {
    const auto url = InlineMarkdown::followableLink(QUrl(link, QUrl::StrictMode));
    if (!url || !openLink_) return;
    openLink_(*url);
}

}  // namespace kavrel
