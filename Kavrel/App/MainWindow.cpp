#include "Kavrel/App/MainWindow.hpp"

#include "Kavrel/App/DemoMarker.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QBackingStore>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

namespace kavrel {

MainWindow::MainWindow(KavrelCopy& copy, ContentFactory factory, bool showDemoMarker, QWidget* parent)
    : QWidget(parent), copy_(copy), factory_(std::move(factory)), showDemoMarker_(showDemoMarker) {
    setObjectName(QStringLiteral("kavrey-main"));
    setWindowTitle(QStringLiteral("Kavrey"));
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rebuildContent();
    connect(&copy_, &KavrelCopy::languageChanged, this, &MainWindow::rebuildContent);
    resize(1100, 720);
    // A window that starts bare (its content waits for the stored session) makes its marker with
    // the content: the marker's text is the first the window measures, and measuring waits for
    // the fonts being set up at the start.
    if (factory_) addDemoMarker();
}

MainWindow::~MainWindow() { finishCanvas(); }

void MainWindow::addDemoMarker() {
    if (!showDemoMarker_ || marker_) return;
    // A strip of its own under the content, so the marker never covers a control; the content
    // keeps its whole minimum size above it.
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(demoStripMargin, demoStripMargin / 2, demoStripMargin, demoStripMargin / 2);
    strip->addStretch(1);
    marker_ = new DemoMarker(copy_, this);
    strip->addWidget(marker_);
    static_cast<QVBoxLayout*>(layout())->addLayout(strip);
    setMinimumSize(minimumWidth, minimumHeight + demoStripHeight());
    // A window never shown yet keeps its content's size; one the user has seen keeps its own.
    if (!testAttribute(Qt::WA_WState_ExplicitShowHide)) resize(width(), height() + demoStripHeight());
}

void MainWindow::readyCanvas() {
    if (isVisible() || canvasReadied_) return;
    // Made at the window's final size, which its marker's strip is part of.
    addDemoMarker();
    // The canvas is fresh memory of a few megabytes, which the first paint would otherwise take
    // page by page from the kernel while the user waits for the window. Taking it costs more
    // than painting it: on a thread of its own, so that the keyring's answer is not kept waiting.
    create();
    QBackingStore* store = backingStore();
    if (store == nullptr) return;
    canvasReadied_ = true;
    const QRect area(QPoint(), size());
    store->resize(area.size());
    store->beginPaint(area);
    QPaintDevice* device = store->paintDevice();
    if (device != nullptr && device->devType() == QInternal::Image) {
        // Nothing else touches the image until the paint ends (finishCanvas).
        canvasFill_ = std::jthread(
            [image = static_cast<QImage*>(device), colour = KavrelColor::canvas.color()] { image->fill(colour); });
        return;
    }
    if (device != nullptr) {
        QPainter painter(device);
        painter.fillRect(area, KavrelColor::canvas.color());
    }
    store->endPaint();
}

void MainWindow::finishCanvas() {
    if (!canvasFill_.joinable()) return;
    canvasFill_.join();
    backingStore()->endPaint();
}

void MainWindow::setVisible(bool visible) {
    // Shown, the window paints into the canvas: the fill has to be over first.
    if (visible) finishCanvas();
    QWidget::setVisible(visible);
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
    addDemoMarker();
}

void MainWindow::present() {
    addDemoMarker();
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
