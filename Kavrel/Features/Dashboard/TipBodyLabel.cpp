#include "Kavrel/Features/Dashboard/TipBodyLabel.hpp"

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"
#include "Kavrel/Features/Dashboard/InlineMarkdown.hpp"

namespace kavrel {

TipBodyLabel::TipBodyLabel(ExternalLinkOpener openLink, QWidget* parent, KavrelColor color)
    : QLabel(parent), openLink_(std::move(openLink)), color_(color) {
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

void TipBodyLabel::setMarkdown(const QString& markdown) {
    if (markdown == markdown_ && !text().isEmpty()) return;
    markdown_ = markdown;
    const QString html = InlineMarkdown::toHtml(markdown);
    setText(html);
    setAccessibleName(markdown);
    // A Tab stop only where there is a link to reach: plain text would take the focus unseen.
    setFocusPolicy(html.contains(QLatin1String("<a ")) ? Qt::StrongFocus : Qt::NoFocus);
}

void TipBodyLabel::applyColours() {
    QPalette colours = palette();
    const QColor text = color_.color();
    colours.setColor(QPalette::WindowText, text);
    colours.setColor(QPalette::Text, text);
    colours.setColor(QPalette::Link, text);
    colours.setColor(QPalette::LinkVisited, text);
    setPalette(colours);
}

void TipBodyLabel::linkClicked(const QString& link) {
    const auto url = InlineMarkdown::followableLink(QUrl(link, QUrl::StrictMode));
    if (!url || !openLink_) return;
    openLink_(*url);
}

}  // namespace kavrel
