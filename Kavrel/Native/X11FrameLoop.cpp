#include "Kavrel/Native/X11FrameLoop.hpp"

#include "Kavrel/Native/X11FramePixmaps.hpp"
#include "Kavrel/Native/X11PanelStates.hpp"

#include <QByteArray>

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string_view>

namespace kavrel {

namespace {

constexpr long long nsPerSecond = 1'000'000'000LL;
constexpr long long nsPerMs = 1'000'000LL;

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

/// The server's SERVERTIME counter: the server's clock in milliseconds; 0 where the server has
/// no SYNC extension or no such counter.
xcb_sync_counter_t serverClock(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* sync = xcb_get_extension_data(connection, &xcb_sync_id);
    if (sync == nullptr || sync->present == 0) return 0;
    const ReplyPointer<xcb_sync_initialize_reply_t> initialized(
        xcb_sync_initialize_reply(connection, xcb_sync_initialize(connection, 3, 1), nullptr), &std::free);
    if (!initialized) return 0;
    const ReplyPointer<xcb_sync_list_system_counters_reply_t> counters(
        xcb_sync_list_system_counters_reply(connection, xcb_sync_list_system_counters(connection), nullptr), &std::free);
    if (!counters) return 0;
    // Each counter is 14 bytes (id, resolution, name length) and its name, padded to 4 bytes
    // (the struct is 16 bytes in memory, so its size is not the step). Walked here: xcb's
    // iterator leaves the padding out and reads past the reply after a name of odd length.
    constexpr std::size_t counterHead = 14;
    const auto* at = reinterpret_cast<const std::uint8_t*>(
        xcb_sync_list_system_counters_counters_iterator(counters.get()).data);
    const auto* end = reinterpret_cast<const std::uint8_t*>(counters.get()) + 32 + std::size_t{counters->length} * 4;
    for (std::uint32_t index = 0; index < counters->counters_len && at + counterHead <= end; ++index) {
        const auto* counter = reinterpret_cast<const xcb_sync_systemcounter_t*>(at);
        const std::size_t length = counter->name_len;
        const auto* name = at + counterHead;
        if (name + length > end) break;
        if (std::string_view(reinterpret_cast<const char*>(name), length) == "SERVERTIME") return counter->counter;
        at += (counterHead + length + 3) / 4 * 4;
    }
    return 0;
}

/// The counter's value now (the server's clock in ms), or -1.
long long counterValue(xcb_connection_t* connection, xcb_sync_counter_t counter) {
    const ReplyPointer<xcb_sync_query_counter_reply_t> reply(
        xcb_sync_query_counter_reply(connection, xcb_sync_query_counter(connection, counter), nullptr), &std::free);
    if (!reply) return -1;
    return (static_cast<long long>(reply->counter_value.hi) << 32) | reply->counter_value.lo;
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
    const xcb_sync_counter_t clock = serverClock(connection);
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
        // Await the counter (absolute) at or past the frame's time, with an event threshold no
        // difference reaches, so that no event comes back.
        const long long at = serverMsOf(nextStep_);
        const auto high = static_cast<std::int32_t>(static_cast<unsigned long long>(at) >> 32);
        const auto low = static_cast<std::uint32_t>(static_cast<unsigned long long>(at) & 0xffffffffU);
        const xcb_sync_waitcondition_t condition = {
            {clock_, XCB_SYNC_VALUETYPE_ABSOLUTE, {high, low}, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON},
            {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::uint32_t>::max()}};
        xcb_sync_await(connection_, 1, &condition);
        copy(nextStep_);
    }
    xcb_flush(connection_);
    return xcb_connection_has_error(connection_) == 0;
}

}  // namespace kavrel
