/*
 * Decides a run's next step from counts alone, changing nothing itself. The caller must update the
 * state after each step, or the same answer comes again. Normally the choice falls through from
 * files to JSONs to descriptor calls, each helper answering `wait` when it has nothing to offer;
 * with a pause between collections a separate, strictly sequential path is used.
 */
#include "app/run_plan.h"

#include <algorithm>

namespace {

using Kind = PlanStep::Kind;

// Rounds up: 5 jobs over 2 batches give (5 + 1) / 2 = 3 collections a batch. Neither the divisor
// nor the result can be zero.
std::size_t batchCollections(const PlanLimits& limits) {
  const std::size_t batches = std::max<std::size_t>(limits.batches, 1);
  return std::max<std::size_t>((limits.jobs + batches - 1) / batches, 1);
}

// Collections taken off the list that stand before their files.
std::size_t ahead(const PlanState& state) {
  return state.describing + state.described + state.jsonsAsked + state.prepared.size();
}

// With a pause between collections nothing overlaps: one collection's calls, then its files.
PlanStep oneAtATime(const PlanState& state) {
  // Anything under way blocks the next step, and the later stages are checked first, so a
  // collection is finished before another is taken. The pause is asked for only once one has been
  // taken, not before the first.
  if (state.describing > 0 || state.jsonsAsked > 0 || state.batches > 0) return {Kind::wait};
  if (!state.prepared.empty()) return {Kind::sendFiles, state.prepared.size()};
  if (state.described > 0) return {Kind::askJsons, state.described};
  if (state.listDone) return {Kind::end};
  return {Kind::askDescriptors, 1, state.takenAny};
}

PlanStep sendFiles(const PlanState& state, const PlanLimits& limits) {
  // Besides refusing a full run, this keeps the subtraction of unsigned counts below from
  // wrapping.
  if (state.prepared.empty() || state.batches >= limits.batches ||
      state.collectionsInFlight >= limits.jobs)
    return {Kind::wait};
  // With 5 jobs and 2 batches, the first batch takes up to 3 collections and the second the 2 that
  // remain.
  const std::size_t most =
      std::min(batchCollections(limits), limits.jobs - state.collectionsInFlight);
  const std::size_t count =
      collectionsAdmitted(state.prepared, state.filesInFlight, most, limits.filesInFlight);
  return count > 0 ? PlanStep{Kind::sendFiles, count} : PlanStep{Kind::wait};
}

PlanStep askDescriptors(const PlanState& state, const PlanLimits& limits) {
  if (state.listDone) return {Kind::wait};
  const std::size_t batch = batchCollections(limits);
  // A batch that could go but would find nothing to send gets a round of its own, so that at the
  // start both batches are on their way after one round's time.
  const std::size_t idle = limits.batches - std::min(state.batches, limits.batches);
  // With batches of 2 and nothing in flight, the threshold is 4: one call asks for 2 collections,
  // and the next for 2 more even while the first round is under way.
  if (ahead(state) < idle * batch) return {Kind::askDescriptors, batch};
  // Beyond that, only one round runs at a time, filling what is left: 4 ahead of a limit of 16
  // asks for 12.
  if (state.describing == 0 && ahead(state) < limits.preparedAhead)
    return {Kind::askDescriptors, limits.preparedAhead - ahead(state)};
  return {Kind::wait};
}

}  // namespace

PlanLimits planLimits(std::size_t jobs, bool oneAtATime) {
  PlanLimits limits;
  limits.jobs = std::max<std::size_t>(jobs, 1);
  // Needs `jobs` set first: 4 jobs make batches of 2 and so 16 collections ahead.
  limits.preparedAhead = 8 * batchCollections(limits);
  limits.oneAtATime = oneAtATime;
  return limits;
}

PlanStep nextStep(const PlanState& state, const PlanLimits& limits) {
  if (limits.oneAtATime) return oneAtATime(state);
  if (const PlanStep files = sendFiles(state, limits); files.kind != Kind::wait) return files;
  if (state.described > 0) return {Kind::askJsons, state.described};
  if (const PlanStep calls = askDescriptors(state, limits); calls.kind != Kind::wait) return calls;
  if (state.listDone && ahead(state) == 0) return {Kind::end};
  return {Kind::wait};
}

std::size_t collectionsAdmitted(const std::vector<std::size_t>& claimed, std::size_t inFlight,
                                std::size_t most, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t files = inFlight; count < claimed.size() && count < most; ++count) {
    // Stops at the first that does not fit, keeping list order: with 10 in flight and a limit of
    // 100, claims of 30, 70 and 5 admit only the 30, though the 5 would fit.
    if (files + claimed[count] > limit) break;
    files += claimed[count];
  }
  // Without this, a collection claiming more than the limit would never be sent and the run could
  // not end.
  if (count == 0 && inFlight == 0 && !claimed.empty() && most > 0) return 1;
  return count;
}

JsonPick pickJsons(const std::vector<JsonStanding>& standings) {
  JsonPick pick;
  for (std::size_t i = 0; i < standings.size(); ++i) {
    const JsonStanding& standing = standings[i];
    // A waiting collection goes on its own answer or at the end of its round, a held one only at
    // the end of its round.
    const bool goes = standing.stage == JsonStage::waiting
                          ? standing.answered || standing.callsOver
                          : standing.stage == JsonStage::held && standing.callsOver;
    // Set even when others are picked, so the caller should wait only if both lists are empty.
    if (standing.stage != JsonStage::done && !goes) pick.more = true;
    if (goes) (standing.stage == JsonStage::waiting ? pick.fresh : pick.released).push_back(i);
  }
  return pick;
}
