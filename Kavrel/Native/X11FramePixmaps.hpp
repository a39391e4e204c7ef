#pragma once

#include <QImage>
#include <QPoint>
#include <QtGui/qwindowdefs.h>

#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace kavrel {

/// The frames of a small looped animation kept on the X server as pixmaps of the window's depth.
/// Showing a frame is one copy request that the server carries out itself: the toolkit does not
/// repaint, fill its backing store, send the pixels again and wait for the server to have read
/// them, so a frame costs the UI thread one short write.
///
/// Frames must be opaque (the pixels under them are replaced, not blended). Made only on X11.
class X11FramePixmaps {
public:
    /// For frames shown in the top-level `window`, over `connection` (the toolkit's when none
    /// is given); none off X11, or where the server's pixels of the window's depth are not the
    /// image's 32-bit pixels as they are.
    static std::unique_ptr<X11FramePixmaps> forWindow(WId window, int frames, xcb_connection_t* connection = nullptr);
    ~X11FramePixmaps();
    X11FramePixmaps(const X11FramePixmaps&) = delete;
    X11FramePixmaps& operator=(const X11FramePixmaps&) = delete;

    WId window() const { return window_; }
    int frames() const { return static_cast<int>(pixmaps_.size()); }
    bool has(int index) const;
    /// Sends `image` (opaque; ARGB32 premultiplied or RGB32) to the server as frame `index`.
    bool store(int index, const QImage& image);
    /// Puts frame `index` into the window with its top-left corner at `at` (the window's pixels).
    void show(int index, QPoint at);
    /// The same copy, sent with the next flush of the connection.
    void copy(int index, QPoint at);
    /// Lets go of the frames without freeing them: the connection that made them is closing,
    /// and the server frees them with it.
    void forget();
    /// Drops every frame; the next need stores them afresh.
    void clear();

private:
    X11FramePixmaps(xcb_connection_t* connection, WId window, std::uint8_t depth, int frames);

    xcb_connection_t* connection_;
    WId window_;
    std::uint8_t depth_;
    std::uint32_t context_ = 0;
    std::vector<std::uint32_t> pixmaps_;
    std::vector<QSize> sizes_;
};

}  // namespace kavrel
