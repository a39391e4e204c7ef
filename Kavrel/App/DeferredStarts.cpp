#include "Kavrel/App/DeferredStarts.hpp"

#include <utility>

namespace kavrel {

void DeferredStarts::run(std::function<void()> start) {
    if (open_) {
        start();
        return;
    }
    waiting_.push_back(std::move(start));
}

void DeferredStarts::open() {
    if (open_) return;
    open_ = true;
    // A start may queue another through `run`: it runs at once now.
    for (auto& start : std::exchange(waiting_, {})) start();
}

}  // namespace kavrel
