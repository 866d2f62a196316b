#include "app/run_plan.h"

#include <algorithm>

namespace {

using Kind = PlanStep::Kind;

std::size_t batchCollections(const PlanLimits& limits) {
  const std::size_t batches = std::max<std::size_t>(limits.batches, 1);
  return std::max<std::size_t>((limits.jobs + batches - 1) / batches, 1);
}

// With a pause between collections nothing overlaps: one collection's calls, then its files.
PlanStep oneAtATime(const PlanState& state) {
  if (state.preparing > 0 || state.batches > 0) return {Kind::wait};
  if (!state.prepared.empty()) return {Kind::sendFiles, state.prepared.size()};
  if (state.listDone) return {Kind::end};
  return {Kind::askService, 1, state.takenAny};
}

}  // namespace

PlanLimits planLimits(std::size_t jobs, bool oneAtATime) {
  PlanLimits limits;
  limits.jobs = std::max<std::size_t>(jobs, 1);
  limits.preparedAhead = 8 * batchCollections(limits);
  limits.oneAtATime = oneAtATime;
  return limits;
}

PlanStep nextStep(const PlanState& state, const PlanLimits& limits) {
  if (limits.oneAtATime) return oneAtATime(state);
  const std::size_t batch = batchCollections(limits);
  if (!state.prepared.empty() && state.batches < limits.batches &&
      state.collectionsInFlight < limits.jobs) {
    const std::size_t most = std::min(batch, limits.jobs - state.collectionsInFlight);
    const std::size_t count =
        collectionsAdmitted(state.prepared, state.filesInFlight, most, limits.filesInFlight);
    if (count > 0) return {Kind::sendFiles, count};
  }
  if (!state.listDone) {
    // A batch that could go but has nothing to send gets a round of its own, so that at the start
    // both batches are on their way after one round's time.
    const std::size_t idle = limits.batches - std::min(state.batches, limits.batches);
    if (state.prepared.size() + state.preparing < idle * batch) return {Kind::askService, batch};
    if (state.preparing == 0 && state.prepared.size() < limits.preparedAhead)
      return {Kind::askService, limits.preparedAhead - state.prepared.size()};
  }
  if (state.listDone && state.preparing == 0 && state.prepared.empty()) return {Kind::end};
  return {Kind::wait};
}

std::size_t collectionsAdmitted(const std::vector<std::size_t>& claimed, std::size_t inFlight,
                                std::size_t most, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t files = inFlight; count < claimed.size() && count < most; ++count) {
    if (files + claimed[count] > limit) break;
    files += claimed[count];
  }
  if (count == 0 && inFlight == 0 && !claimed.empty() && most > 0) return 1;
  return count;
}
