/*
 * Shows a row of equal segments and lets pointer or arrow keys choose one. The selection is stored
 * as a value, and the indices to highlight are looked up from it whenever they are needed. Input
 * handlers go through write, which updates the selection and then signals; setSelection alone
 * emits nothing, so an owner can push a value in without hearing it back. A tween holds the marker
 * position while exactly one segment is selected.
 */
#include "Kavrel/DesignSystem/V7Segmented.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShadow.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kavrel {
namespace {
constexpr double inset = 3;
}

V7Segmented::V7Segmented(std::vector<Option> options, const QString& selection, bool compact, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), selection_(selection), compact_(compact),
      marker_(new KavrelTween(this, 0)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The segment height plus the inset above and below: 36 compact, 42 otherwise.
    setFixedHeight(int(segmentHeight() + 2 * inset));
    // Tab reaches the control, but a click does not give it focus.
    setFocusPolicy(Qt::TabFocus);
    focusRing_ = new KavrelFocusRing(this, [this] { return KavrelFocusRing::Outline{KavrelShapes::capsule(rect())}; });
    const std::vector<int> selected = selectedIndices();
    if (selected.size() == 1) marker_->jumpTo(selected.front());
}

// The ring's outline callback captures this widget, so the ring is deleted here, before the
// QWidget part is torn down.
V7Segmented::~V7Segmented() { delete focusRing_; }

// Returns nothing when no option holds the selection, and several indices when options share its
// value. Callers have to handle both cases.
std::vector<int> V7Segmented::selectedIndices() const {
    std::vector<int> indices;
    for (size_t i = 0; i < options_.size(); ++i) {
        if (options_[i].value == selection_) indices.push_back(int(i));
    }
    return indices;
}

void V7Segmented::setSelection(const QString& value) {
    if (value == selection_) return;
    // The old indices must be read before the value is replaced. The marker slides only from one
    // single segment to another; coming from none or several it has no meaningful starting place,
    // so it jumps.
    const std::vector<int> before = selectedIndices();
    selection_ = value;
    const std::vector<int> after = selectedIndices();
    if (after.size() == 1) {
        if (before.size() == 1) marker_->animateTo(after.front(), KavrelMotion::hoverMs, KavrelMotion::standard());
        else marker_->jumpTo(after.front());
    }
    update();
}

QRectF V7Segmented::segmentRect(int index) const {
    if (options_.empty()) return {};
    // With three options in a width of 306, each segment is 100 wide and the second starts at 103.
    const double w = (width() - 2 * inset) / double(options_.size());
    return QRectF(inset + index * w, inset, w, segmentHeight());
}

QSize V7Segmented::sizeHint() const {
    const KavrelTextFormat format = KavrelTextFormat::inter(compact_ ? 13 : 15, 600);
    double widest = 0;
    for (const Option& option : options_) widest = std::max(widest, KavrelTextPainter::width(option.label, format));
    // Every segment gets the width of the widest label plus 24, since all are drawn equally wide:
    // three options with a widest label of 50 ask for 6 + 3 × 74 = 228.
    return QSize(int(std::ceil(2 * inset + options_.size() * (widest + 24))), int(segmentHeight() + 2 * inset));
}

QSize V7Segmented::minimumSizeHint() const { return QSize(int(2 * inset), int(segmentHeight() + 2 * inset)); }

int V7Segmented::indexAt(const QPointF& point) const {
    for (int i = 0; i < int(options_.size()); ++i) {
        // Hits are tested against the capsule, so the corners outside its rounded ends belong to
        // no segment.
        if (KavrelShapes::capsule(segmentRect(i)).contains(point)) return i;
    }
    return -1;
}

void V7Segmented::mousePressEvent(QMouseEvent* event) {
    pressedIndex_ = event->button() == Qt::LeftButton ? indexAt(event->position()) : -1;
    event->accept();
}

void V7Segmented::mouseReleaseEvent(QMouseEvent* event) {
    const int index = indexAt(event->position());
    // Counts as a click only if the left button went down and came up on the same segment;
    // dragging off to another one cancels it.
    if (event->button() == Qt::LeftButton && index >= 0 && index == pressedIndex_) write(index);
    pressedIndex_ = -1;
    event->accept();
}

void V7Segmented::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up      ? -1
                     : event->key() == Qt::Key_Right || event->key() == Qt::Key_Down ? 1
                                                                                     : 0;
    if (step == 0 || options_.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const std::vector<int> selected = selectedIndices();
    // Without a selection the start lies just outside the row: among three options, Right goes
    // from -1 to 0 and Left from 3 to 2. With several selected, the first counts.
    const int from = selected.empty() ? (step > 0 ? -1 : int(options_.size())) : selected.front();
    const int to = std::clamp(from + step, 0, int(options_.size()) - 1);
    // At either end the clamp returns the current index, so nothing is written, yet the key is
    // still consumed.
    if (to != from) write(to);
    event->accept();
}

void V7Segmented::write(int index) {
    const QString value = options_[size_t(index)].value;
    // The selection is stored before the signal, so a listener that reads selection() sees the new
    // value. The signal goes out even if setSelection found nothing to change.
    setSelection(value);
    emit selectionWritten(value);
}

void V7Segmented::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(KavrelShapes::capsule(rect()), KavrelColor::grouped.color());

    const std::vector<int> selected = selectedIndices();
    auto drawMarker = [&](const QRectF& r) {
        const QPainterPath shape = KavrelShapes::capsule(r);
        KavrelShadowPainter::paint(painter, shape, KavrelShadow::e1);
        painter.fillPath(shape, KavrelColor::controlAccent.color());
    };
    if (selected.size() == 1) {
        const QRectF first = segmentRect(0);
        // The tween counts in segments, not points: 1.5 with segments 100 wide shifts the marker
        // by 150. A resize therefore keeps it on its segment.
        drawMarker(first.translated(marker_->value() * first.width(), 0));
    } else {
        // With several matches each segment gets a marker of its own, at rest.
        for (int index : selected) drawMarker(segmentRect(index));
    }

    const KavrelTextFormat format = KavrelTextFormat::inter(compact_ ? 13 : 15, 600);
    for (int i = 0; i < int(options_.size()); ++i) {
        const bool isSelected = std::find(selected.begin(), selected.end(), i) != selected.end();
        const QColor color = (isSelected ? KavrelColor::textOnAccent : KavrelColor::textSecondary).color();
        KavrelTextPainter::drawLine(painter, segmentRect(i).adjusted(8, 0, -8, 0), options_[size_t(i)].label, format, color,
                                    Qt::AlignHCenter);
    }
}

}  // namespace kavrel
