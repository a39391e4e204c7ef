#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <thread>

namespace kavrel {

class DemoMarker;
class KavrelCopy;

/// The one main window, "kavrey-main": its content at least 980 × 660, made by a factory and
/// made again when the text language changes. Closing it only hides it; the application keeps
/// running in the tray.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 660;

    /// Makes the root content widget; called again for every rebuild.
    using ContentFactory = std::function<QWidget*()>;

    /// Without a factory the window shows its bare canvas. `showDemoMarker`: the mock services
    /// run, which the window says in a strip under the content (made with the content, or when
    /// a bare window is shown). A language change of `copy` rebuilds the content.
    MainWindow(KavrelCopy& copy, ContentFactory factory, bool showDemoMarker, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// Replaces the content by a freshly made one (a language change).
    void rebuildContent();
    /// Makes the content with `factory` from now on, starting at once.
    void setContentFactory(ContentFactory factory);
    /// Shows the window and brings it to the front.
    void present();
    /// Makes the demo marker's strip now rather than with the content or the first showing.
    void addDemoMarker();
    /// Makes the demo marker's strip, then the window's canvas at the size that gives, and has a
    /// thread of its own fill all of it with the canvas colour, so that the first frame paints
    /// into memory that is already there and this thread stays free meanwhile. The fill is waited
    /// for before the window shows or goes. Does nothing once the window is shown or its canvas
    /// is readied.
    void readyCanvas();
    /// Shown, the window paints into its canvas: a fill still under way is waited for first.
    void setVisible(bool visible) override;

    QWidget* content() const { return content_; }
    DemoMarker* demoMarker() const { return marker_; }
    /// The height of the strip under the content that holds the demo marker; 0 without one.
    int demoStripHeight() const;

signals:
    /// The window became the active one (the application model's foreground check).
    void activated();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    /// Waits for the canvas being filled, and ends that paint of the backing store.
    void finishCanvas();

    /// Space around the demo marker in its strip.
    static constexpr int demoStripMargin = 12;

    KavrelCopy& copy_;
    ContentFactory factory_;
    bool showDemoMarker_;
    QPointer<QWidget> content_;
    DemoMarker* marker_ = nullptr;
    bool canvasReadied_ = false;
    // Fills the canvas readied ahead; joined before the backing store is painted or goes.
    std::jthread canvasFill_;
};

}  // namespace kavrel
