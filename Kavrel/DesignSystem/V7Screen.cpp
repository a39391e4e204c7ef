/*
 * Builds a scrolling page whose content sits in a centred column of limited width. The constructor
 * does all the assembly: content goes into the column, the column into a page that fills at least
 * the viewport, and the page into the scroll area. The buttons go either into that column or into
 * a bar below the scroll area, which uses the same width limit so that both line up.
 */
#include "Kavrel/DesignSystem/V7Screen.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include <QVBoxLayout>
#include <algorithm>

namespace kavrel {
namespace {

// The scrolled page: at least as tall as the visible area, the column centred in it.
class Page final : public QWidget {
    Q_OBJECT
public:
    explicit Page(QScrollArea* area) : area_(area) {}

    // Raising the minimum to the viewport height gives the stretch in a short column room to grow,
    // which is what pushes undocked buttons to the bottom. Taller content keeps its own height and
    // scrolls.
    QSize minimumSizeHint() const override {
        QSize hint = QWidget::minimumSizeHint();
        hint.setHeight(std::max(hint.height(), area_->viewport()->height()));
        return hint;
    }

private:
    QScrollArea* area_;
};

QWidget* centred(QWidget* inner, double maxWidth) {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    inner->setMaximumWidth(int(maxWidth));
    layout->addStretch();
    // The large stretch factor gives the inner widget the width first, up to its maximum; only the
    // remainder goes to the sides. With 800 points and a maximum of 448, 176 are left on each
    // side.
    layout->addWidget(inner, 1000);
    layout->addStretch();
    return row;
}

}  // namespace

V7Screen::V7Screen(double maxWidth, bool dockCTA, QWidget* content, QWidget* cta, QWidget* parent)
    : QWidget(parent), columnWidth_(std::max(maxWidth, 448.0)), scroll_(new KavrelScrollArea()), column_(new QWidget()) {
    // It paints every pixel of its own: what lies under it is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(20, 24, 20, dockCTA ? 16 : 24);
    stack->setSpacing(0);
    if (content) stack->addWidget(content);
    if (!dockCTA) {
        stack->addStretch(1);
        // Keeps at least 16 points between content and buttons when the stretch above has shrunk
        // to nothing.
        stack->addSpacing(16);
        if (cta) stack->addWidget(cta);
    } else {
        stack->addStretch(1);
    }

    auto* page = new Page(scroll_);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(centred(column_, columnWidth_));
    scroll_->setContent(page);
    outer->addWidget(scroll_, 1);

    if (dockCTA) {
        auto* bar = new QWidget();
        auto* barLayout = new QVBoxLayout(bar);
        barLayout->setContentsMargins(20, 8, 20, 16);
        barLayout->setSpacing(8);
        if (cta) barLayout->addWidget(cta);
        outer->addWidget(centred(bar, columnWidth_));
    }
}

void V7Screen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The opaque attribute set in the constructor promises that every pixel is painted, so this
    // fill has to cover the whole rectangle.
    painter.fillRect(rect(), KavrelColor::canvas.color());
}

}  // namespace kavrel

#include "V7Screen.moc"
