#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace kavrel {

/// Runs a blocking coordinator operation on a worker task, so the interface never waits for the
/// recorder or the backend, and hands its result back to the UI thread.
///
/// `then` runs on the UI thread, and only while `context` still exists: a screen that is gone
/// by the time the operation returns is not written to. The operation itself outlives the
/// screen (a finalise wait may take longer than the page that started it) but not the
/// application: every task is owned here and `finishAll` cancels and joins them at quit.
namespace BackgroundCall {

void start(QObject* context, std::function<void()> work, std::function<void()> then = {});

template <typename Result>
void start(QObject* context, std::function<Result()> work, std::function<void(Result)> then) {
    auto result = std::make_shared<std::optional<Result>>();
    start(
        context, [work = std::move(work), result] { result->emplace(work()); },
        [then = std::move(then), result] {
            if (then && result->has_value()) then(std::move(**result));
        });
}

/// Operations started and not yet handed back (tests wait for it to reach 0).
int inFlight();

/// Asks every running operation to stop (a cancelled sleep or transfer returns early) and
/// waits for all of them. Results that have not reached the UI thread by then are dropped.
void finishAll();

}  // namespace BackgroundCall

}  // namespace kavrel
