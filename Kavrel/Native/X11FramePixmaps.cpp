/*
 * Keeps a window's frames as pixmaps on the X server, so that drawing one takes a copy request
 * instead of sending its pixels again. `forWindow` checks the window's depth and the server's
 * pixel layout before it builds the object; `store` then fills a slot, and `copy` or `show` draws
 * from it. The connection is borrowed and must outlive the object. `copy` only queues its request,
 * which lets a caller place other requests around it, while `show` also flushes.
 */
#include "Kavrel/Native/X11FramePixmaps.hpp"

#include "Kavrel/Native/X11PanelStates.hpp"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <bit>
#include <cstdlib>

namespace kavrel {

namespace {

xcb_connection_t* x11Connection() {
    if (!X11PanelStates::isX11()) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

/// Whether the server takes a picture of `depth` as 32-bit pixels in this machine's byte order,
/// as a QImage holds them.
bool takesImagePixels(xcb_connection_t* connection, std::uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Two little-endian sides make both comparisons true and two big-endian sides make both false;
    // a mixed pair makes them differ.
    const bool ourOrder = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) == (std::endian::native == std::endian::little);
    if (!ourOrder) return false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        // The first format of this depth decides. Depth 24 can also be packed in 24 bits per
        // pixel, which would not match a QImage's 4-byte pixels.
        if (formats.data->depth == depth) return formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    }
    return false;
}

}  // namespace

std::unique_ptr<X11FramePixmaps> X11FramePixmaps::forWindow(WId window, int frames, xcb_connection_t* connection) {
    if (connection == nullptr) connection = x11Connection();
    if (connection == nullptr || window == 0 || frames <= 0) return nullptr;
    // Waits for a round trip to the server; the reply is null on an error, such as a window that
    // no longer exists, and is otherwise ours to free.
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(window)), nullptr);
    if (geometry == nullptr) return nullptr;
    const std::uint8_t depth = geometry->depth;
    std::free(geometry);
    // The pixmaps take the window's depth, because the X server copies an area only between
    // drawables of equal depth.
    if ((depth != 24 && depth != 32) || !takesImagePixels(connection, depth)) return nullptr;
    return std::unique_ptr<X11FramePixmaps>(new X11FramePixmaps(connection, window, depth, frames));
}

// Slots start at 0, which is never a valid X resource id and so marks a slot without a frame.
X11FramePixmaps::X11FramePixmaps(xcb_connection_t* connection, WId window, std::uint8_t depth, int frames)
    : connection_(connection), window_(window), depth_(depth), pixmaps_(static_cast<std::size_t>(frames), 0),
      sizes_(static_cast<std::size_t>(frames)) {
    context_ = xcb_generate_id(connection_);
    // No exposure events: a copy from a whole pixmap never needs one, and each would wake the
    // toolkit's event reader for nothing.
    const std::uint32_t values[] = {0};
    xcb_create_gc(connection_, context_, static_cast<xcb_window_t>(window_), XCB_GC_GRAPHICS_EXPOSURES, values);
}

// Needs an open connection even after `forget`, since the graphics context is still freed through
// it.
X11FramePixmaps::~X11FramePixmaps() {
    clear();
    xcb_free_gc(connection_, context_);
    xcb_flush(connection_);
}

bool X11FramePixmaps::has(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < pixmaps_.size() && pixmaps_[static_cast<std::size_t>(index)] != 0;
}

bool X11FramePixmaps::store(int index, const QImage& image) {
    if (index < 0 || static_cast<std::size_t>(index) >= pixmaps_.size() || image.isNull()) return false;
    // Both formats hold a pixel as one 32-bit value in the machine's byte order, the layout
    // `takesImagePixels` has matched with the server.
    const QImage pixels = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto slot = static_cast<std::size_t>(index);
    // The server handles a connection's requests in order, so copies queued earlier still draw the
    // old frame.
    if (pixmaps_[slot] != 0) xcb_free_pixmap(connection_, pixmaps_[slot]);
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    const auto width = static_cast<std::uint16_t>(pixels.width());
    const auto height = static_cast<std::uint16_t>(pixels.height());
    xcb_create_pixmap(connection_, depth_, pixmap, static_cast<xcb_window_t>(window_), width, height);
    // A frame is small (a few KiB), far below the largest request the server takes.
    const int rowBytes = width * 4;
    // Rows without padding go in one request: 32 by 32 pixels are 128 * 32 = 4096 bytes. An image
    // with a longer stride goes row by row, so that its padding is not taken for pixels.
    if (pixels.bytesPerLine() == rowBytes) {
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, context_, width, height, 0, 0, 0, depth_,
                      static_cast<std::uint32_t>(rowBytes * height), pixels.constBits());
    } else {
        for (int row = 0; row < height; ++row) {
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, context_, width, 1, 0, static_cast<std::int16_t>(row),
                          0, depth_, static_cast<std::uint32_t>(rowBytes), pixels.constScanLine(row));
        }
    }
    pixmaps_[slot] = pixmap;
    sizes_[slot] = pixels.size();
    return true;
}

void X11FramePixmaps::show(int index, QPoint at) {
    copy(index, at);
    xcb_flush(connection_);
}

// Drops the ids without freeing the pixmaps, for a connection about to close, which frees them on
// the server. Afterwards `clear` sends nothing and `copy` draws nothing until a slot is stored
// again.
void X11FramePixmaps::forget() {
    for (auto& pixmap : pixmaps_) pixmap = 0;
}

void X11FramePixmaps::copy(int index, QPoint at) {
    // An index out of range or an empty slot draws nothing, without an error.
    if (!has(index)) return;
    const auto slot = static_cast<std::size_t>(index);
    xcb_copy_area(connection_, pixmaps_[slot], static_cast<xcb_window_t>(window_), context_, 0, 0,
                  static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()),
                  static_cast<std::uint16_t>(sizes_[slot].width()), static_cast<std::uint16_t>(sizes_[slot].height()));
}

void X11FramePixmaps::clear() {
    for (auto& pixmap : pixmaps_) {
        if (pixmap != 0) xcb_free_pixmap(connection_, pixmap);
        // Zeroing the slot keeps a second `clear` from freeing the same id twice.
        pixmap = 0;
    }
}

}  // namespace kavrel
