#pragma once

#include <QImage>
#include <QPoint>
#include <QtGui/qwindowdefs.h>

#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace kavrel {

class X11FramePixmaps;

/// A small looped animation that the X server plays by itself: its frames are kept on the
/// server, and on a connection of its own the loop sends, seconds ahead, each frame's copy into
/// the window behind a wait for the server's clock to reach that frame's time (the SYNC
/// extension's await on its SERVERTIME counter). The process wakes only to send the next
/// seconds of frames, not for each frame.
///
/// Ending the loop closes its connection: the server drops whatever copies were still waiting.
/// Frames must be opaque (the pixels under them are replaced, not blended). Made only on X11,
/// where the window's pixels are the images' 32-bit pixels as they are, and the server keeps
/// time on the SYNC extension's SERVERTIME counter. Everything runs on the thread that owns it.
class X11FrameLoop {
public:
    /// How far ahead of now the frames are sent; `refill` keeps it so when called at least
    /// once in half of it.
    static constexpr int aheadMs = 3000;

    /// Shows `frames` in turn in the top-level `window`, `framesPerSecond` of them a second,
    /// frame 0 due at `originNs` (on `monotonicNs`) and at every whole loop after it, the one
    /// due now at once, with their top-left corner at `at` (the window's pixels); none off X11
    /// or where the server cannot keep the frames or has no clock to wait on.
    static std::unique_ptr<X11FrameLoop> start(WId window, const std::vector<QImage>& frames, int framesPerSecond,
                                               QPoint at, long long originNs);
    /// Nanoseconds on the clock the loop keeps time by (it never goes back).
    static long long monotonicNs();

    ~X11FrameLoop();
    X11FrameLoop(const X11FrameLoop&) = delete;
    X11FrameLoop& operator=(const X11FrameLoop&) = delete;

    WId window() const { return window_; }
    QPoint place() const { return at_; }
    /// The frame due now (its index in the loop).
    int frame() const;
    /// Sends the frames due up to `aheadMs` from now that are not sent yet. False once the
    /// connection has failed: the loop shows nothing more.
    bool refill();

private:
    X11FrameLoop(xcb_connection_t* connection, WId window, std::unique_ptr<X11FramePixmaps> pixmaps,
                 int framesPerSecond, QPoint at, long long originNs, std::uint32_t clock, long long serverMinusOursMs);
    /// The server's time of frame `step` (counted from the origin over every loop), in ms.
    long long serverMsOf(long long step) const;
    void copy(long long step);

    xcb_connection_t* connection_;
    WId window_;
    std::unique_ptr<X11FramePixmaps> pixmaps_;
    int frameCount_;
    long long periodNs_;
    QPoint at_;
    long long originNs_;
    /// The server's SERVERTIME counter, and its reading less ours (in ms).
    std::uint32_t clock_;
    long long serverMinusOursMs_;
    /// The first frame (counted from the origin) not sent yet.
    long long nextStep_ = 0;
};

}  // namespace kavrel
