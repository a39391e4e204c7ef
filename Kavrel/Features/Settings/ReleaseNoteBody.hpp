#pragma once

#include "Kavrel/Features/Shared/ExternalLink.hpp"

#include <QPainterPath>
#include <QWidget>

#include <string_view>
#include <vector>

class QTextDocument;

namespace kavrel {

class KavrelFocusRing;

/// The body of a release note, as one text: one paragraph per non-blank line of the note, a
/// line that starts with "- " as a bullet (a small accent dot before it), each line's inline
/// Markdown shown as escaped rich text (block markers stay literal, images and unsafe links
/// become plain text). The note is cut to a length that fits the page first (`TextCut`).
///
/// Its links take a click; from the keyboard the text is a Tab stop while it has links, Tab
/// walks them, and Return or Space follows the one with the ring.
class ReleaseNoteBody final : public QWidget {
    Q_OBJECT
public:
    struct Line {
        bool bullet = false;
        /// The line's inline Markdown, without the bullet's "- ".
        QString markdown;
        bool operator==(const Line&) const = default;
    };

    /// `body`: the note's body as it came, UTF-8.
    ReleaseNoteBody(std::string_view body, ExternalLinkOpener openLink, QWidget* parent = nullptr);
    ~ReleaseNoteBody() override;

    /// The lines `text` shows.
    static std::vector<Line> lines(const QString& text);
    /// The lines shown, after the cut.
    const std::vector<Line>& shownLines() const { return lines_; }
    /// The rendered text (tests read its paragraphs and formats).
    const QTextDocument& document() const { return *document_; }
    /// The address of the link with the keyboard's ring; empty when none has it.
    QString focusedLink() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Link {
        QString address;
        int start = 0;  // document positions
        int end = 0;
    };

    void build();
    void layOutFor(int width) const;
    QString linkAt(const QPointF& point) const;
    QPainterPath outlineOf(const Link& link) const;
    void setFocusedLink(int index);
    void follow(const QString& address);

    std::vector<Line> lines_;
    ExternalLinkOpener openLink_;
    QTextDocument* document_;
    std::vector<Link> links_;
    int focusedLink_ = -1;
    QString pressedLink_;
    KavrelFocusRing* focusRing_ = nullptr;
};

}  // namespace kavrel
