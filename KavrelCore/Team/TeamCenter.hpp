#pragma once

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/Task.hpp"
#include "KavrelCore/Team/TeamSnapshot.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"
#include "KavrelCore/Templates/TemplateService.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kavrel {

/// The one shared picture of the signed-in user's organisation, so that screens draw at once
/// from the last known state and share one backend read when they refresh together.
///
/// Loads run as tasks of their own, numbered in the order they start. A load's snapshot is
/// stored only when no `clear()` came after its start and no later load has stored one, so a
/// slow old load never replaces a newer picture, and nothing read for a previous user survives
/// a `clear()` or reaches a caller after it.
class TeamCenter {
public:
    TeamCenter(std::shared_ptr<TeamWorkspaceService> team, std::shared_ptr<TemplateService> templates,
               std::shared_ptr<Clock> clock);
    /// Cancels the loads still running and waits for them.
    ~TeamCenter();
    TeamCenter(const TeamCenter&) = delete;
    TeamCenter& operator=(const TeamCenter&) = delete;

    /// The stored snapshot; sends nothing.
    std::optional<TeamSnapshot> snapshot() const;

    /// Loads a fresh snapshot (joining the load in flight unless `force`) and answers it; none
    /// when the organisation could not be read, when `clear()` came in between, or when the
    /// calling task is cancelled while waiting (the load itself runs on). Never fails. Blocks.
    std::optional<TeamSnapshot> refresh(bool force);

    /// Drops the snapshot and cancels every running load (their results are never used).
    void clear();

private:
    struct Load {
        std::uint64_t number = 0;
        std::uint64_t generation = 0;
        std::mutex lock;
        std::condition_variable_any done;
        bool finished = false;
        std::optional<TeamSnapshot> result;
    };

    struct State {
        mutable std::mutex lock;
        std::optional<TeamSnapshot> snapshot;
        std::shared_ptr<Load> loadInFlight;
        std::uint64_t generation = 0;
        std::uint64_t loadsStarted = 0;
        std::uint64_t storedLoadNumber = 0;
    };

    struct Running {
        std::shared_ptr<Load> load;
        Task task;
    };

    static std::optional<TeamSnapshot> loadSnapshot(TeamWorkspaceService& team, TemplateService& templates,
                                                    Clock& clock);
    static void finish(State& state, Load& load, std::optional<TeamSnapshot> result);

    std::shared_ptr<TeamWorkspaceService> team_;
    std::shared_ptr<TemplateService> templates_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<State> state_;
    /// Guarded by `state_->lock`.
    std::vector<Running> running_;
};

}  // namespace kavrel
