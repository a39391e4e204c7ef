/*
 * Loads the dashboard tips and picks the few to show. A load reads the cache, asks the backend,
 * and then either stores and returns the fresh answer or returns the cached one. Selection sorts
 * the tips and cuts a window from them, remembering one random start for the life of the object.
 * The lock covers only that start and the event handler; backend, store and handler calls run
 * outside it.
 */
#include "KavrelCore/Tips/TipsService.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <algorithm>
#include <random>

#include <fmt/format.h>

namespace kavrel {

TipsService::TipsService(std::shared_ptr<TipsBackend> backend, std::shared_ptr<KeyValueStore> store)
    : backend_(std::move(backend)), store_(std::move(store)) {}

bool TipsService::tipsEnabled() const {
    return store_->boolForKey(enabledKey).value_or(true);
}

void TipsService::setTipsEnabled(bool enabled) {
    store_->setBool(enabled, enabledKey);
}

std::optional<TipsResponse> TipsService::cachedResponse() const {
    const auto data = store_->dataForKey(cacheKey);
    if (!data) return std::nullopt;
    const auto json = CoreJSON::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!json) return std::nullopt;
    try {
        return json->get<TipsResponse>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<TipsResponse> TipsService::loadTips() {
    const auto cached = cachedResponse();
    const auto fetched = backend_->fetchTips();
    std::shared_ptr<const EventHandler> onEvent;
    {
        std::lock_guard guard(lock_);
        // Copies the shared pointer under the lock and calls it after release, so a handler may
        // itself call setOnEvent without a deadlock, and a replaced handler stays alive until its
        // call ends.
        onEvent = onEvent_;
    }

    if (fetched) {
        // An answer that does not encode is still returned; the cache then keeps its earlier
        // content.
        if (const auto text = CoreJSON::encode(*fetched)) {
            store_->setData(std::vector<std::uint8_t>(text->begin(), text->end()), cacheKey);
        }
        if (onEvent) {
            (*onEvent)(fmt::format("get-tips ok: segment={} tips={} meetingCount={}", fetched->segment.value_or("-"),
                                   fetched->tips.size(),
                                   fetched->meetingCount ? std::to_string(*fetched->meetingCount) : "-"));
        }
        return *fetched;
    }

    if (onEvent) {
        (*onEvent)(fmt::format("get-tips faalde ({}) — cache: {}", toString(fetched.error()),
                               cached ? fmt::format("{} tips", cached->tips.size()) : "leeg"));
    }
    return cached;
}

std::vector<DashboardTip> TipsService::visibleTips(const TipsResponse& response, std::optional<int> randomStart) {
    auto sorted = response.tips;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DashboardTip& a, const DashboardTip& b) { return a.sortOrder < b.sortOrder; });
    const auto count = static_cast<long long>(sorted.size());
    // Also covers the empty list, so the modulo below never divides by zero.
    if (count <= windowSize) return sorted;

    long long start = 0;
    if (randomStart) {
        start = *randomStart;
    } else {
        std::lock_guard guard(lock_);
        // Drawn from the tip count of the first call that gets here. A later response may hold
        // fewer tips, and the fold below brings the remembered start back into range.
        if (!windowStart_) {
            std::random_device source;
            windowStart_ = std::uniform_int_distribution<int>(0, static_cast<int>(count - 1))(source);
        }
        start = *windowStart_;
    }
    // A negative start is a caller's slip; fold it into range rather than index outside.
    start = ((start % count) + count) % count;

    std::vector<DashboardTip> window;
    window.reserve(windowSize);
    for (int i = 0; i < windowSize; ++i) {
        // With 6 tips, a start of 5 takes indexes 5, 0, 1 and 2; a start of -1 was folded to the
        // same 5.
        window.push_back(sorted[static_cast<std::size_t>((start + i) % count)]);
    }
    return window;
}

void TipsService::setOnEvent(EventHandler handler) {
    // An empty function becomes a null pointer, which loadTips reads as no handler.
    auto shared = handler ? std::make_shared<const EventHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(lock_);
    onEvent_ = std::move(shared);
}

}  // namespace kavrel
