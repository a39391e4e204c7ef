/*
 * Loads the organisation's picture on background tasks and shares the result among callers.
 * refresh joins or starts a load and waits on it; the task runs loadSnapshot and hands the outcome
 * to finish, which stores it in the shared state and then wakes the waiters. State::generation
 * tells loads from before a clear apart from later ones. Where both locks are held, the state lock
 * is taken before the load lock.
 */
#include "KavrelCore/Team/TeamCenter.hpp"

#include <thread>

namespace kavrel {

TeamCenter::TeamCenter(std::shared_ptr<TeamWorkspaceService> team, std::shared_ptr<TemplateService> templates,
                       std::shared_ptr<Clock> clock)
    : team_(std::move(team)),
      templates_(std::move(templates)),
      clock_(std::move(clock)),
      state_(std::make_shared<State>()) {}

TeamCenter::~TeamCenter() {
    std::vector<Running> running;
    {
        // The list is taken out under the lock but joined without it, because a load that is
        // ending needs the same lock in finish.
        std::lock_guard guard(state_->lock);
        running.swap(running_);
    }
    // All loads are cancelled before the first join, so they wind down together.
    for (auto& item : running) item.task.cancel();
    for (auto& item : running) item.task.join();
}

std::optional<TeamSnapshot> TeamCenter::snapshot() const {
    std::lock_guard guard(state_->lock);
    return state_->snapshot;
}

std::optional<TeamSnapshot> TeamCenter::loadSnapshot(TeamWorkspaceService& team, TemplateService& templates,
                                                     Clock& clock) {
    const auto workspace = team.currentWorkspace();
    // The outer optional is empty when the read failed; an empty inner one means there is no
    // organisation, which is a valid snapshot with empty lists.
    if (!workspace) return std::nullopt;
    if (!*workspace) return TeamSnapshot{std::nullopt, {}, {}, {}, clock.now()};

    // The three lists are read side by side; each failure only empties its own list.
    std::vector<TeamMember> members;
    std::vector<TeamInvite> invites;
    std::vector<SubTeam> subTeams;
    {
        // The token is fetched on the load's own thread and passed to both readers, so that
        // cancelling the load reaches them too. The jthreads join at the end of this block, before
        // the lists are used.
        const auto token = Task::currentStopToken();
        std::jthread memberRead([&, token] {
            Task::runWithStopToken(token, [&] {
                if (auto read = team.listMembers()) members = std::move(*read);
            });
        });
        std::jthread inviteRead([&, token] {
            Task::runWithStopToken(token, [&] {
                if (auto read = team.listPendingInvites()) invites = std::move(*read);
            });
        });
        if (auto read = templates.listSubTeams((*workspace)->id)) subTeams = std::move(*read);
    }
    return TeamSnapshot{*workspace, std::move(members), std::move(invites), std::move(subTeams), clock.now()};
}

void TeamCenter::finish(State& state, Load& load, std::optional<TeamSnapshot> result) {
    {
        std::lock_guard guard(state.lock);
        // If load 2 has stored its result and load 1 ends later, 1 > 2 is false and the newer
        // snapshot stays. Callers waiting on load 1 still get its result.
        if (result && load.generation == state.generation && load.number > state.storedLoadNumber) {
            state.snapshot = result;
            state.storedLoadNumber = load.number;
        }
        // A forced refresh may have put a newer load here, which an older one must not remove.
        if (state.loadInFlight.get() == &load) state.loadInFlight.reset();
    }
    {
        std::lock_guard guard(load.lock);
        load.result = std::move(result);
        load.finished = true;
    }
    load.done.notify_all();
}

std::optional<TeamSnapshot> TeamCenter::refresh(bool force) {
    std::shared_ptr<Load> load;
    std::uint64_t remembered = 0;
    std::vector<Running> finished;
    {
        std::lock_guard guard(state_->lock);
        remembered = state_->generation;
        if (!force && state_->loadInFlight) {
            load = state_->loadInFlight;
        } else {
            load = std::make_shared<Load>();
            load->number = ++state_->loadsStarted;
            load->generation = state_->generation;
            state_->loadInFlight = load;
            for (auto it = running_.begin(); it != running_.end();) {
                std::lock_guard loadGuard(it->load->lock);
                if (it->load->finished) {
                    // Moving the entry keeps its Load alive in finished, so the mutex held by
                    // loadGuard outlives the erase.
                    finished.push_back(std::move(*it));
                    it = running_.erase(it);
                } else {
                    ++it;
                }
            }
            // The load holds the services and the shared state, never this object.
            running_.push_back({load, Task([state = state_, load, team = team_, templates = templates_,
                                             clock = clock_] { finish(*state, *load, loadSnapshot(*team, *templates, *clock)); })});
        }
    }
    finished.clear();  // joins threads that have already ended

    std::optional<TeamSnapshot> result;
    {
        std::unique_lock guard(load->lock);
        // The wait gives false only when the caller was cancelled and the load is not finished.
        if (!load->done.wait(guard, Task::currentStopToken(), [&] { return load->finished; })) return std::nullopt;
        result = load->result;
    }
    std::lock_guard guard(state_->lock);
    // A clear since the start of this call makes the result stale, even if the load ended
    // normally.
    if (state_->generation != remembered) return std::nullopt;
    return result;
}

void TeamCenter::clear() {
    std::lock_guard guard(state_->lock);
    state_->snapshot.reset();
    state_->loadInFlight.reset();
    // Outdates every load started so far. The load counters are not reset, so a new load still has
    // a higher number than the last stored one.
    state_->generation += 1;
    for (auto& item : running_) item.task.cancel();
}

}  // namespace kavrel
