#include "Kavrel/App/MainWindow.hpp"

#include "Kavrel/App/DemoMarker.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {

MainWindow::MainWindow(KavrelCopy& copy, ContentFactory factory, bool showDemoMarker, QWidget* parent)
    : QWidget(parent), copy_(copy), factory_(std::move(factory)) {
    setObjectName(QStringLiteral("kavrey-main"));
    setWindowTitle(QStringLiteral("Kavrey"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (showDemoMarker) {
        // A strip of its own under the content, so the marker never covers a control; the
        // content keeps its whole minimum size above it.
        auto* strip = new QHBoxLayout;
        strip->setContentsMargins(demoStripMargin, demoStripMargin / 2, demoStripMargin, demoStripMargin / 2);
        strip->addStretch(1);
        marker_ = new DemoMarker(copy_, this);
        strip->addWidget(marker_);
        layout->addLayout(strip);
        setMinimumSize(minimumWidth, minimumHeight + demoStripHeight());
    }
    rebuildContent();
    connect(&copy_, &KavrelCopy::languageChanged, this, &MainWindow::rebuildContent);
    resize(1100, 720 + (marker_ ? demoStripHeight() : 0));
}

int MainWindow::demoStripHeight() const {
    return marker_ ? marker_->sizeHint().height() + demoStripMargin : 0;
}

void MainWindow::rebuildContent() {
    if (content_) {
        layout()->removeWidget(content_);
        delete content_.data();
    }
    content_ = factory_ ? factory_() : new QWidget;
    content_->setParent(this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, content_, 1);
    content_->show();
    if (marker_) marker_->refreshText();
}

void MainWindow::setContentFactory(ContentFactory factory) {
    factory_ = std::move(factory);
    rebuildContent();
}

void MainWindow::present() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing is not quitting: recordings go on and the tray item stays.
    event->ignore();
    hide();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        emit activated();
    }
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KavrelColor::canvas.color());
}


}  // namespace kavrel
