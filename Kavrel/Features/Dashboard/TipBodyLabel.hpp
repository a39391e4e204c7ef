#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/Features/Shared/ExternalLink.hpp"

#include <QLabel>

namespace kavrel {

class KavrelFocusRing;

/// A tip's text: inline Markdown shown as escaped rich text in `subtext`, `textPrimary` (or the
/// colour given), wrapped. A click on a link hands it to the opener, and only when it is `https`
/// or a plain `mailto` address. With a link it is a Tab stop, and shows the focus ring around
/// its text while it has the keyboard's focus.
class TipBodyLabel final : public QLabel {
    Q_OBJECT
public:
    TipBodyLabel(ExternalLinkOpener openLink, QWidget* parent = nullptr, KavrelColor color = KavrelColor::textPrimary);
    ~TipBodyLabel() override;

    void setMarkdown(const QString& markdown);
    const QString& markdown() const { return markdown_; }

private:
    void showText();
    void applyColours();
    void linkClicked(const QString& link);

    ExternalLinkOpener openLink_;
    KavrelColor color_;
    KavrelFocusRing* focusRing_;
    QString markdown_;
};

}  // namespace kavrel
