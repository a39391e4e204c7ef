/*
 * Shows one section as a draggable row and turns presses and drops into the callbacks of
 * `Actions`, without changing any section itself. The parts that depend on the section's kind are
 * built once in the constructor, while setContent() updates what can change later: on state,
 * number and place. A drag starts in mouseMoveEvent() with the data from dragData(), and
 * dropEvent() of the receiving row reads the same two formats back.
 */
#include "Kavrel/Features/Templates/SectionRow.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Templates/BuilderIconButtons.hpp"
#include "Kavrel/Features/Templates/CheckSquare.hpp"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace kavrel {

SectionRow::SectionRow(const TemplateBuilderConfig::Toggleable& section, std::string key, std::optional<int> number,
                       bool first, bool last, Actions actions, QWidget* parent)
    : QWidget(parent), id_(section.id), key_(std::move(key)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("section-") + QString::fromStdString(section.id));
    setAccessibleName(QString::fromStdString(section.label));
    setAcceptDrops(true);
    // A section without a `custom` value counts as built in, so it gets no badge and `remove_`
    // stays null.
    const bool custom = section.custom.value_or(false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 7, 8, 7);
    row->setSpacing(8);
    row->addWidget(new KavrelIcon(Lucide::menu, 13, KavrelColor::textTertiary));
    number_ = new KavrelLabel(QString(), KavrelTextFormat::inter(11, 700, true),
                              KavrelColor::textSecondary);
    number_->setObjectName(QStringLiteral("sectionNumber"));
    number_->setAlignment(Qt::AlignHCenter);
    number_->setFixedWidth(14);
    row->addWidget(number_);
    // The square, the number and the arrows start with placeholder states; setContent() at the end
    // of the constructor sets the real ones.
    check_ = new CheckSquare(false, [this] {
        if (actions_.toggle) actions_.toggle();
    });
    check_->setObjectName(QStringLiteral("sectionCheck"));
    row->addWidget(check_);
    row->addWidget(new KavrelLabel(QString::fromStdString(section.label), KavrelTextStyle::subtext, KavrelColor::textPrimary), 1);
    if (custom) {
        auto* badge = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 8, std::nullopt, std::nullopt});
        badge->setObjectName(QStringLiteral("sectionOwnBadge"));
        auto* inset = new QHBoxLayout(badge);
        inset->setContentsMargins(6, 2, 6, 2);
        inset->addWidget(new KavrelLabel(QStringLiteral("eigen"), KavrelTextFormat::inter(10, 700), KavrelColor::textSecondary));
        row->addWidget(badge);
    }
    up_ = BuilderIconButtons::arrow(BuilderIconButtons::ArrowDirection::up, false, [this] {
        if (actions_.moveUp) actions_.moveUp();
    });
    row->addWidget(up_);
    down_ = BuilderIconButtons::arrow(BuilderIconButtons::ArrowDirection::down, false, [this] {
        if (actions_.moveDown) actions_.moveDown();
    });
    row->addWidget(down_);
    if (custom) {
        remove_ = BuilderIconButtons::remove([this] {
            if (actions_.remove) actions_.remove();
        });
        row->addWidget(remove_);
    }
    // The effect stays installed for the row's whole life and is only switched on or off.
    // setGraphicsEffect() makes the row its owner.
    dim_ = new QGraphicsOpacityEffect(this);
    dim_->setOpacity(0.62);
    setGraphicsEffect(dim_);
    // Has to come last, as it uses the number, the square, both arrows and the effect without null
    // checks.
    setContent(section.on, number, first, last);
}

void SectionRow::setContent(bool on, std::optional<int> number, bool first, bool last) {
    number_->setText(number ? QString::number(*number) : QString());
    check_->setOn(on);
    // A section that is off is dimmed.
    dim_->setEnabled(!on);
    BuilderIconButtons::setArrowAvailable(up_, !first);
    BuilderIconButtons::setArrowAvailable(down_, !last);
    // Only the dividing line at the bottom depends on `last_` when painting, so a repaint is
    // needed just when it changes.
    if (last != last_) {
        last_ = last;
        update();
    }
}

void SectionRow::setDropHighlight(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

// The caller takes ownership of the new object; in mouseMoveEvent() it passes on to the QDrag.
QMimeData* SectionRow::dragData() const {
    auto* data = new QMimeData();
    data->setText(QString::fromStdString(id_));
    data->setData(QString::fromLatin1(rowKeyFormat), QByteArray::fromStdString(key_));
    return data;
}

void SectionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), KavrelColor::canvas.color());
    if (!last_) painter.fillRect(QRectF(0, height() - 1, width(), 1), KavrelColor::hairline.color());
    if (highlighted_) KavrelShapes::strokeInsideRect(painter, rect(), 8, 2, KavrelColor::controlAccent.color());
}

void SectionRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressAt_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void SectionRow::mouseMoveEvent(QMouseEvent* event) {
    // A drag needs a remembered left press, the button still down and enough distance. The
    // distance is the sum of both axes: 6 across and 5 down count as 11, which passes a start
    // distance of 10.
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Cleared before exec(), which blocks until the drag ends, so one press starts at most one
    // drag.
    pressAt_.reset();
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData());
    drag->setPixmap(grab());
    drag->setHotSpot(event->position().toPoint());
    drag->exec(Qt::MoveAction);
}

// Anything carrying text is let in, also from outside the list; whether it names a section is
// decided only on the drop.
void SectionRow::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (actions_.dragEntered) actions_.dragEntered();
}

void SectionRow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}

void SectionRow::dragLeaveEvent(QDragLeaveEvent*) {
    if (actions_.dragLeft) actions_.dragLeft();
}

void SectionRow::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // Both values are copied out of the mime data before any callback runs. Either can be missing:
    // plain text from elsewhere has no row key.
    std::optional<std::string> dragged;
    if (data->hasText()) dragged = data->text().toStdString();
    std::optional<std::string> rowKey;
    if (data->hasFormat(QString::fromLatin1(rowKeyFormat))) rowKey = data->data(QString::fromLatin1(rowKeyFormat)).toStdString();
    // Leaving first: the drop rebuilds the list, this row included.
    if (actions_.dragLeft) actions_.dragLeft();
    // Without a `dropped` handler the drop counts as not taken. After this call only the event and
    // the local result are used, no member of the row.
    const bool taken = actions_.dropped && actions_.dropped(dragged, rowKey);
    if (taken) event->acceptProposedAction();
    else event->ignore();
}

}  // namespace kavrel
