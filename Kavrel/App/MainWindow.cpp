#include "Kavrel/App/MainWindow.hpp"

#include "Kavrel/App/DemoMarker.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QCloseEvent>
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
        marker_ = new DemoMarker(copy_, this);
    }
    rebuildContent();
    connect(&copy_, &KavrelCopy::languageChanged, this, &MainWindow::rebuildContent);
    resize(1100, 720);
}

void MainWindow::rebuildContent() {
    if (content_) {
        layout()->removeWidget(content_);
        delete content_.data();
    }
    content_ = factory_ ? factory_() : new QWidget;
    content_->setParent(this);
    layout()->addWidget(content_);
    content_->show();
    if (marker_) {
        marker_->refreshText();
        marker_->raise();
        placeMarker();
    }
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

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMarker();
}

void MainWindow::placeMarker() {
    if (!marker_) return;
    marker_->adjustSize();
    const int margin = 12;
    marker_->move(width() - marker_->width() - margin, height() - marker_->height() - margin);
    marker_->raise();
}

}  // namespace kavrel
