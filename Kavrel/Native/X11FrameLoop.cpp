#include "Kavrel/Native/X11FrameLoop.hpp"

#include "Kavrel/Native/X11FramePixmaps.hpp"
#include "Kavrel/Native/X11PanelStates.hpp"

#include <QByteArray>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>
#include <sys/uio.h>

namespace kavrel {

namespace {

constexpr long long nsPerSecond = 1'000'000'000LL;
constexpr long long nsPerMs = 1'000'000LL;

// The SYNC extension's requests this loop sends, by their minor opcodes.
xcb_extension_t syncExtension = {"SYNC", 0};
constexpr std::uint8_t syncInitialize = 0;
constexpr std::uint8_t syncListSystemCounters = 1;
constexpr std::uint8_t syncQueryCounter = 5;
constexpr std::uint8_t syncAwait = 7;

/// Sends one SYNC request of `words` 32-bit words (its header's first word included, which xcb
/// fills in); the request's sequence number.
unsigned int sendSync(xcb_connection_t* connection, std::uint8_t minor, void* request, std::size_t bytes, bool withReply) {
    std::array<iovec, 4> parts{};
    parts[2].iov_base = request;
    parts[2].iov_len = bytes;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    const xcb_protocol_request_t info = {2, &syncExtension, minor, withReply ? std::uint8_t{0} : std::uint8_t{1}};
    return xcb_send_request(connection, withReply ? XCB_REQUEST_CHECKED : 0, parts.data() + 2, &info);
}

/// The reply to request `sequence`, or null (freed by the caller).
std::unique_ptr<std::uint8_t, decltype(&std::free)> replyTo(xcb_connection_t* connection, unsigned int sequence) {
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_wait_for_reply(connection, sequence, &error);
    std::free(error);
    return {static_cast<std::uint8_t*>(reply), &std::free};
}

std::uint32_t word(const std::uint8_t* at) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint16_t half(const std::uint8_t* at) {
    std::uint16_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

/// The server's SERVERTIME counter: the server's clock in milliseconds; 0 where the server has
/// no SYNC extension or no such counter.
std::uint32_t serverClock(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* sync = xcb_get_extension_data(connection, &syncExtension);
    if (sync == nullptr || sync->present == 0) return 0;
    std::array<std::uint8_t, 8> initialize{};
    initialize[4] = 3;  // the version this loop speaks: 3.1
    initialize[5] = 1;
    if (!replyTo(connection, sendSync(connection, syncInitialize, initialize.data(), initialize.size(), true))) return 0;
    std::array<std::uint8_t, 4> list{};
    const auto counters = replyTo(connection, sendSync(connection, syncListSystemCounters, list.data(), list.size(), true));
    if (!counters) return 0;
    // The reply: 32 bytes of header (its length in words at 4, the counters' number at 8), then
    // each counter: id (4), resolution (8), name length (2), name, padded to 4 bytes.
    const std::size_t size = 32 + std::size_t{word(counters.get() + 4)} * 4;
    const std::uint32_t count = word(counters.get() + 8);
    std::size_t at = 32;
    for (std::uint32_t index = 0; index < count && at + 14 <= size; ++index) {
        const std::uint32_t id = word(counters.get() + at);
        const std::size_t length = half(counters.get() + at + 12);
        if (at + 14 + length > size) break;
        const std::string_view name(reinterpret_cast<const char*>(counters.get() + at + 14), length);
        if (name == "SERVERTIME") return id;
        at += (14 + length + 3) / 4 * 4;
    }
    return 0;
}

/// The counter's value now (the server's clock in ms), or -1.
long long counterValue(xcb_connection_t* connection, std::uint32_t counter) {
    std::array<std::uint8_t, 8> query{};
    std::memcpy(query.data() + 4, &counter, sizeof counter);
    const auto reply = replyTo(connection, sendSync(connection, syncQueryCounter, query.data(), query.size(), true));
    if (!reply) return -1;
    const auto high = static_cast<std::int32_t>(word(reply.get() + 8));
    const std::uint32_t low = word(reply.get() + 12);
    return (static_cast<long long>(high) << 32) | low;
}

}  // namespace

long long X11FrameLoop::monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * nsPerSecond + now.tv_nsec;
}

std::unique_ptr<X11FrameLoop> X11FrameLoop::start(WId window, const std::vector<QImage>& frames, int framesPerSecond,
                                                  QPoint at, long long originNs) {
    if (!X11PanelStates::isX11() || window == 0 || frames.empty() || framesPerSecond <= 0) return nullptr;
    // A connection of its own, to the display the toolkit opened: its waits hold up every
    // request behind them, and closing it drops the frames still waiting.
    const QByteArray display = qgetenv("DISPLAY");
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    const auto refuse = [&] {
        xcb_disconnect(connection);
        return nullptr;
    };
    if (xcb_connection_has_error(connection) != 0) return refuse();
    const std::uint32_t clock = serverClock(connection);
    if (clock == 0) return refuse();
    auto pixmaps = X11FramePixmaps::forWindow(window, static_cast<int>(frames.size()), connection);
    if (!pixmaps) return refuse();
    for (std::size_t index = 0; index < frames.size(); ++index) {
        if (!pixmaps->store(static_cast<int>(index), frames[index])) {
            pixmaps.reset();
            return refuse();
        }
    }
    // The two clocks side by side, read at the middle of the round trip.
    const long long before = monotonicNs();
    const long long serverMs = counterValue(connection, clock);
    const long long after = monotonicNs();
    if (serverMs < 0) {
        pixmaps.reset();
        return refuse();
    }
    const long long serverMinusOursMs = serverMs - (before + after) / 2 / nsPerMs;
    auto loop = std::unique_ptr<X11FrameLoop>(new X11FrameLoop(connection, window, std::move(pixmaps), framesPerSecond,
                                                               at, originNs, clock, serverMinusOursMs));
    if (!loop->refill()) return nullptr;
    return loop;
}

X11FrameLoop::X11FrameLoop(xcb_connection_t* connection, WId window, std::unique_ptr<X11FramePixmaps> pixmaps,
                           int framesPerSecond, QPoint at, long long originNs, std::uint32_t clock,
                           long long serverMinusOursMs)
    : connection_(connection), window_(window), pixmaps_(std::move(pixmaps)), frameCount_(pixmaps_->frames()),
      periodNs_(nsPerSecond / framesPerSecond), at_(at), originNs_(originNs), clock_(clock),
      serverMinusOursMs_(serverMinusOursMs) {
    // The frame due now goes at once, then the ones after it each at its time.
    const long long now = monotonicNs();
    nextStep_ = now > originNs_ ? (now - originNs_) / periodNs_ : 0;
    copy(nextStep_);
    ++nextStep_;
}

X11FrameLoop::~X11FrameLoop() {
    // The server frees the pixmaps and drops the waiting copies with the connection.
    pixmaps_->forget();
    pixmaps_.reset();
    xcb_disconnect(connection_);
}

int X11FrameLoop::frame() const {
    const long long now = monotonicNs();
    return static_cast<int>((now > originNs_ ? (now - originNs_) / periodNs_ : 0) % frameCount_);
}

long long X11FrameLoop::serverMsOf(long long step) const {
    return (originNs_ + step * periodNs_ + nsPerMs - 1) / nsPerMs + serverMinusOursMs_;
}

void X11FrameLoop::copy(long long step) { pixmaps_->copy(static_cast<int>(step % frameCount_), at_); }

bool X11FrameLoop::refill() {
    // Nothing is asked of the server but errors come back (a window gone before the loop ends).
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
    if (xcb_connection_has_error(connection_) != 0) return false;
    const long long now = monotonicNs();
    // Frames whose time passed while nothing was sent are skipped, not played late.
    if (const long long due = now > originNs_ ? (now - originNs_) / periodNs_ : 0; nextStep_ < due) nextStep_ = due;
    const long long until = now + static_cast<long long>(aheadMs) * nsPerMs;
    for (; originNs_ + nextStep_ * periodNs_ <= until; ++nextStep_) {
        // Await: one wait condition: the counter, absolute, its value (high, low), "at least",
        // and an event threshold no difference reaches, so that no event comes back.
        const long long at = serverMsOf(nextStep_);
        std::array<std::uint32_t, 8> await{};
        await[1] = clock_;
        await[2] = 0;  // absolute
        await[3] = static_cast<std::uint32_t>(static_cast<unsigned long long>(at) >> 32);
        await[4] = static_cast<std::uint32_t>(static_cast<unsigned long long>(at) & 0xffffffffU);
        await[5] = 2;  // positive comparison: the counter at or past the value
        await[6] = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
        await[7] = std::numeric_limits<std::uint32_t>::max();
        sendSync(connection_, syncAwait, await.data(), sizeof await, false);
        copy(nextStep_);
    }
    xcb_flush(connection_);
    return xcb_connection_has_error(connection_) == 0;
}

}  // namespace kavrel
