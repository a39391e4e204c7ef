/*
 * Shows cached tips first, replaces them when the service answers, and hands out a stored, rising
 * tip cursor.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Support/IntegerText.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "KavrelCore/Tips/TipsService.hpp"

#include <algorithm>

namespace kavrel {

namespace {

constexpr std::string_view tipCursorKey = "kavrel_tip_cursor";

}  // namespace

// False means that nothing is cached; switched-off tips count as answered, with an empty list.
bool AppModel::loadCachedTips() {
    assertUiThread();
    if (!tipsEnabled_) {
        setTips({});
        return true;
    }
    auto& service = *env_.tipsService();
    const auto cached = service.cachedResponse();
    if (!cached) return false;
    setTips(service.visibleTips(*cached));
    return true;
}

void AppModel::loadTips(std::function<void()> done) {
    assertUiThread();
    runInBackground([this] { loadTipsBlocking(); }, std::move(done));
}

// `stillWanted`, if given, is asked on the UI thread before the cached tips are shown and again
// after the service call, since the answer may have become unwanted meanwhile.
void AppModel::loadTipsBlocking(const std::function<bool()>& stillWanted) {
    auto enabled = onUiThread([this, &stillWanted] {
        if (stillWanted && !stillWanted()) return false;
        if (!tipsEnabled_) {
            setTips({});
            return false;
        }
        loadCachedTips();
        return true;
    });
    if (!enabled || !*enabled) return;
    auto& service = *env_.tipsService();
    const auto answer = service.loadTips();
    // Without an answer, any cached tips set above stay.
    if (!answer) return;
    auto tips = service.visibleTips(*answer);
    onUiThread([this, &tips, &stillWanted] {
        if (!stillWanted || stillWanted()) setTips(std::move(tips));
    });
}

void AppModel::setTipsEnabled(bool enabled) {
    assertUiThread();
    // Set before loadTips, which reads it: switching off clears the list through that same load.
    setTipsEnabledField(enabled);
    env_.tipsService()->setTipsEnabled(enabled);
    loadTips();
}

int AppModel::nextTipCursor() {
    assertUiThread();
    auto& store = defaults();
    int cursor = 0;
    // Stored "4" returns 4 and stores "5". Missing or unreadable text gives 0, as does a negative
    // number; the upper bound keeps the cast and the + 1 within int.
    if (const auto text = store.stringForKey(tipCursorKey))
        if (const auto number = parseInteger(*text)) cursor = static_cast<int>(std::clamp<std::int64_t>(*number, 0, 1 << 30));
    store.setString(std::to_string(cursor + 1), tipCursorKey);
    return cursor;
}

}  // namespace kavrel
