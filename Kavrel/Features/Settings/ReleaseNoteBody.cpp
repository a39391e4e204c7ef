/*
 * Turns a release note's text into one QTextDocument and paints it, with the bullet dots drawn by
 * hand on top. The constructor cuts and splits the text, then build() fills document_ and links_
 * once, and painting, hit testing and keyboard handling read from those two. The document holds
 * one layout width at a time, so size queries and painting go through layOutFor() to set the width
 * they need. Mouse and keyboard each pick a link in their own way and end in follow(), which
 * decides whether the address may be opened.
 */
#include "Kavrel/Features/Settings/ReleaseNoteBody.hpp"

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"
#include "Kavrel/Features/Shared/InlineMarkdown.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace kavrel {

namespace {

// The carriage return counts as blank because the text is split at line feeds alone, so a note
// with CRLF line ends leaves one on each line.
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'); }

// Trimming comes before the bullet test, so an indented "  - Fixed\r" becomes "- Fixed" and still
// counts as a bullet. For a line of blanks alone, start runs up to end and the result is empty.
QString lineTrimmed(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.sliced(start, end - start);
}

// Bullet text is indented by dotSize + dotGap, 5 + 9 = 14, which leaves room for the dot in the
// margin. dotTop is measured from the top of the paragraph's first line.
constexpr double dotSize = 5;
constexpr double dotGap = 9;
constexpr double dotTop = 6.5;
constexpr double lineSpacing = 7;
// Marks a paragraph that is a bullet.
constexpr int bulletProperty = QTextFormat::UserProperty + 1;

}  // namespace

std::vector<ReleaseNoteBody::Line> ReleaseNoteBody::lines(const QString& text) {
    std::vector<Line> result;
    for (const QString& piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = lineTrimmed(piece);
        if (line.isEmpty()) continue;
        // The trimmed line needs text after the dash to match: a lone "- " has already shrunk to
        // "-" and stays an ordinary paragraph.
        if (line.startsWith(QLatin1String("- "))) result.push_back({true, line.sliced(2)});
        else result.push_back({false, line});
    }
    return result;
}

ReleaseNoteBody::ReleaseNoteBody(std::string_view body, ExternalLinkOpener openLink, QWidget* parent)
    : QWidget(parent), lines_(lines(TextCut::shown(body, TextCut::releaseNote))), openLink_(std::move(openLink)),
      document_(new QTextDocument(this)) {
    setObjectName(QStringLiteral("releaseNoteBody"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    build();
    // This has to follow build(), which fills links_. A note without links takes no focus and has
    // no ring, so the other methods check focusRing_ for null.
    if (!links_.empty()) {
        setFocusPolicy(Qt::TabFocus);
        focusRing_ = new KavrelFocusRing(this, [this] {
            const bool some = focusedLink_ >= 0 && focusedLink_ < int(links_.size());
            return KavrelFocusRing::Outline{some ? outlineOf(links_[std::size_t(focusedLink_)]) : QPainterPath()};
        });
    }
    connect(&KavrelAppearance::shared(), &KavrelAppearance::changed, this, [this] { update(); });
}

// The ring asks for the focused link's outline, and QWidget's destructor still sends the focus
// leaving: it goes while the links are whole.
ReleaseNoteBody::~ReleaseNoteBody() { delete focusRing_; }

void ReleaseNoteBody::build() {
    document_->setDocumentMargin(0);
    document_->setDefaultFont(KavrelTextFormat::of(KavrelTextStyle::subtext).font());
    document_->setUndoRedoEnabled(false);
    QTextCursor cursor(document_);
    QString accessible;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        QTextBlockFormat format;
        format.setTopMargin(i == 0 ? 0 : lineSpacing);
        format.setLeftMargin(line.bullet ? dotSize + dotGap : 0);
        // The flag travels with the paragraph, so paintEvent can find the bullets without matching
        // blocks back to lines_.
        format.setProperty(bulletProperty, line.bullet);
        // A new document already holds one empty paragraph. The first line takes it over, since
        // inserting a block would leave a blank paragraph at the top.
        if (i == 0) cursor.setBlockFormat(format);
        else cursor.insertBlock(format, QTextCharFormat());
        cursor.insertHtml(InlineMarkdown::toHtml(line.markdown));
        // The fragment brings its own paragraph format: the line's own goes over it.
        cursor.setBlockFormat(format);
        accessible += (accessible.isEmpty() ? QString() : QStringLiteral("\n")) + line.markdown;
    }
    setAccessibleName(accessible);

    // The links draw in the text's own colour (underlined), as everywhere else in the app, and
    // are gathered for the keyboard, in reading order.
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor()) continue;
            QTextCursor range(document_);
            range.setPosition(fragment.position());
            range.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            format.clearForeground();
            range.setCharFormat(format);
            const QString address = format.anchorHref();
            // Mixed formatting splits one link into several fragments. Pieces that touch and share
            // an address are joined, so 10 to 14 and 14 to 20 become a single Tab stop from 10 to
            // 20. The paragraph separator takes up a position of its own, so links in different
            // paragraphs stay apart, and outlineOf() can rely on a link lying in one block.
            if (!links_.empty() && links_.back().address == address && links_.back().end == fragment.position())
                links_.back().end = fragment.position() + fragment.length();
            else
                links_.push_back({address, fragment.position(), fragment.position() + fragment.length()});
        }
    }
}

// Setting the width lays the text out again, so an unchanged width is skipped.
void ReleaseNoteBody::layOutFor(int width) const {
    if (document_->textWidth() != width) document_->setTextWidth(width);
}

// Leaves the document laid out at the width asked about, which need not be the widget's own. The
// height is rounded up so that a fraction of a pixel does not cut the last line.
int ReleaseNoteBody::heightForWidth(int width) const {
    layOutFor(width);
    return int(std::ceil(document_->size().height()));
}

QSize ReleaseNoteBody::sizeHint() const {
    // As wide as the longest line up to a reading width; the column decides the rest.
    const int width = std::min(int(std::ceil(document_->idealWidth())), 360);
    return {width, heightForWidth(width)};
}

// The zero width lets the column shrink the text freely. The height is the one needed at the
// current width, taken as at least 1 so the layout gets a positive width.
QSize ReleaseNoteBody::minimumSizeHint() const { return {0, heightForWidth(std::max(width(), 1))}; }

void ReleaseNoteBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutFor(width());
    // The link outlines follow the line breaks, which a new width can move.
    if (focusRing_) focusRing_->reshape();
}

void ReleaseNoteBody::paintEvent(QPaintEvent*) {
    // A height query may have left the document at another width since the last paint.
    layOutFor(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, KavrelColor::textSecondary.color());
    document_->documentLayout()->draw(&painter, context);

    painter.setPen(Qt::NoPen);
    painter.setBrush(KavrelColor::controlAccent.color());
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        if (!block.blockFormat().boolProperty(bulletProperty) || !block.layout() || block.layout()->lineCount() == 0)
            continue;
        // The dot belongs to the first line only, so a wrapped bullet still has one. With the
        // paragraph at y 27 and its first line at 0, the dot's top is at 33.5.
        const double top = block.layout()->position().y() + block.layout()->lineAt(0).y();
        painter.drawEllipse(QRectF(block.layout()->position().x(), top + dotTop, dotSize, dotSize));
    }
}

// Widget coordinates serve as document coordinates because the document is drawn at the origin
// without a margin. The result is empty where there is no link.
QString ReleaseNoteBody::linkAt(const QPointF& point) const { return document_->documentLayout()->anchorAt(point); }

// Builds one rounded box per line the link touches. For a block at 100, a link from 110 to 130
// covers 10 to 30 in the block; if the lines break at 20, the boxes cover 10 to 20 and 20 to 30.
QPainterPath ReleaseNoteBody::outlineOf(const Link& link) const {
    QPainterPath outline;
    const QTextBlock block = document_->findBlock(link.start);
    const QTextLayout* layout = block.layout();
    if (!layout) return outline;
    const int start = link.start - block.position();
    const int end = link.end - block.position();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const int from = std::max(start, line.textStart());
        const int to = std::min(end, line.textStart() + line.textLength());
        if (from >= to) continue;
        const double left = line.cursorToX(from);
        const double right = line.cursorToX(to);
        // In right-to-left text the end of a range can lie left of its start, hence the smaller x
        // and the absolute width.
        outline.addRoundedRect(QRectF(std::min(left, right), line.y(), std::abs(right - left), line.height())
                                   .translated(layout->position())
                                   .adjusted(-2, 0, 2, 0),
                               3, 3);
    }
    return outline.simplified();
}

// The index outlives a loss of focus, but no address is reported until the focus is back.
QString ReleaseNoteBody::focusedLink() const {
    if (!hasFocus() || focusedLink_ < 0 || focusedLink_ >= int(links_.size())) return {};
    return links_[std::size_t(focusedLink_)].address;
}

void ReleaseNoteBody::setFocusedLink(int index) {
    focusedLink_ = index;
    if (focusRing_) focusRing_->reshape();
}

// An address that followableLink() turns down, or an empty opener, makes this do nothing.
void ReleaseNoteBody::follow(const QString& address) {
    const auto url = InlineMarkdown::followableLink(QUrl(address, QUrl::StrictMode));
    if (url && openLink_) openLink_(*url);
}

void ReleaseNoteBody::mouseMoveEvent(QMouseEvent* event) {
    setCursor(linkAt(event->position()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void ReleaseNoteBody::mousePressEvent(QMouseEvent* event) {
    pressedLink_ = event->button() == Qt::LeftButton ? linkAt(event->position()) : QString();
    // QWidget would ignore the press and let it pass on to the parent, so a press on a link stays
    // here.
    if (pressedLink_.isEmpty()) QWidget::mousePressEvent(event);
}

void ReleaseNoteBody::mouseReleaseEvent(QMouseEvent* event) {
    // Taken and cleared in one step, so a press counts for one release at most, whichever button
    // that is.
    const QString pressed = std::exchange(pressedLink_, QString());
    // A link is followed when the press and the release are on it: dragging off cancels.
    if (event->button() == Qt::LeftButton && !pressed.isEmpty() && linkAt(event->position()) == pressed) {
        follow(pressed);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ReleaseNoteBody::keyPressEvent(QKeyEvent* event) {
    const bool acts = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // The keypad's Enter carries the keypad modifier, so that one is masked out; with Ctrl, Shift
    // or Alt held the key goes to QWidget.
    if (acts && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !focusedLink().isEmpty()) {
        // Holding the key down follows the link once. The repeats are still accepted, so they do
        // not reach the parent.
        if (!event->isAutoRepeat()) follow(focusedLink());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Focus that returns for another reason, such as the window becoming active, keeps the earlier
// link. Without links both branches give -1.
void ReleaseNoteBody::focusInEvent(QFocusEvent* event) {
    // Coming back with Shift+Tab lands on the last link, with Tab on the first.
    if (event->reason() == Qt::BacktabFocusReason) setFocusedLink(int(links_.size()) - 1);
    else if (event->reason() == Qt::TabFocusReason || focusedLink_ < 0) setFocusedLink(links_.empty() ? -1 : 0);
    QWidget::focusInEvent(event);
}

// Moves inside the text first and lets the focus leave at either end. With three links, Tab from
// index 2 gives 3 and Shift+Tab from 0 gives -1; both are out of range and go to QWidget.
bool ReleaseNoteBody::focusNextPrevChild(bool next) {
    if (hasFocus() && !links_.empty()) {
        const int to = focusedLink_ + (next ? 1 : -1);
        if (to >= 0 && to < int(links_.size())) {
            setFocusedLink(to);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

}  // namespace kavrel
