#include "app/run_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = PlanStep::Kind;

std::string text(const PlanStep& step) {
  const char* kinds[] = {"askDescriptors", "askJsons", "sendFiles", "wait", "end"};
  return std::string(kinds[static_cast<int>(step.kind)]) + " " + std::to_string(step.collections) +
         (step.pauseFirst ? " after the pause" : "");
}

}  // namespace

// The states below give, in order: the list done, a collection taken; collections describing,
// described, with their JSONs asked for; the files each prepared one claims; batches, collections
// and files in flight.

TEST(RunPlan, FilesGoFirstThenJsonsAndTheDescriptorCallsARoundAhead) {
  // -j 16: two batches of up to eight collections, 64 collections ahead of their files.
  const PlanLimits limits = planLimits(16, false);
  const std::vector<std::size_t> eight(8, 70), ten(10, 70), ahead(64, 70);
  struct Case {
    const char* what;
    PlanState state;
    PlanStep step;
  } cases[] = {
      {"the start: one batch's collections, so that files go early", {}, {Kind::askDescriptors, 8}},
      {"while the first round is made, a second for the other batch",
       {false, true, 8, 0, 0, {}, 0, 0, 0},
       {Kind::askDescriptors, 8}},
      {"a round for each batch under way: nothing else asks the service",
       {false, true, 16, 0, 0, {}, 0, 0, 0},
       {Kind::wait}},
      {"a round's descriptors in: their JSONs at once, beside the round still under way",
       {false, true, 8, 8, 0, {}, 0, 0, 0},
       {Kind::askJsons, 8}},
      {"JSONs under way, a few more described: theirs go beside, not after",
       {false, true, 0, 2, 8, {}, 0, 0, 0},
       {Kind::askJsons, 2}},
      {"a batch's worth described goes beside JSONs under way",
       {false, true, 0, 8, 8, {}, 0, 0, 0},
       {Kind::askJsons, 8}},
      {"JSONs under way, nothing described: a round for the idle batch",
       {false, true, 0, 0, 8, {}, 0, 0, 0},
       {Kind::askDescriptors, 8}},
      {"a round in: its files go at once",
       {false, true, 0, 0, 0, eight, 0, 0, 0},
       {Kind::sendFiles, 8}},
      {"files before JSONs", {false, true, 0, 8, 0, eight, 0, 0, 0}, {Kind::sendFiles, 8}},
      {"a batch at most ceil(jobs / batches) collections",
       {false, true, 0, 0, 0, ten, 0, 0, 0},
       {Kind::sendFiles, 8}},
      {"one batch on its way, nothing for the other: a round of its own",
       {false, true, 0, 0, 0, {}, 1, 8, 560},
       {Kind::askDescriptors, 8}},
      {"the second batch goes while the first is on its way",
       {false, true, 0, 0, 0, ten, 1, 8, 560},
       {Kind::sendFiles, 8}},
      {"collections in flight within -j: the rest of the slots",
       {false, true, 0, 0, 0, ten, 1, 13, 910},
       {Kind::sendFiles, 3}},
      {"every slot taken: another round ahead",
       {false, true, 0, 0, 0, ten, 1, 16, 1120},
       {Kind::askDescriptors, 54}},
      {"every batch under way: another round ahead",
       {false, true, 0, 0, 0, ten, 2, 10, 700},
       {Kind::askDescriptors, 54}},
      {"enough ahead and every batch under way: wait",
       {false, true, 0, 0, 0, ahead, 2, 16, 1120},
       {Kind::wait}},
      {"one round of descriptor calls at a time",
       {false, true, 30, 0, 0, ten, 2, 16, 1120},
       {Kind::wait}},
      {"the list done: what is prepared still goes",
       {true, true, 0, 0, 0, eight, 1, 8, 560},
       {Kind::sendFiles, 8}},
      {"the list done: what is described still gets its JSON",
       {true, true, 0, 3, 0, {}, 1, 8, 560},
       {Kind::askJsons, 3}},
      {"the list done, a round still under way: wait",
       {true, true, 8, 0, 0, {}, 1, 8, 560},
       {Kind::wait}},
      {"the list done, nothing ahead: the lane ends, batches end on theirs",
       {true, true, 0, 0, 0, {}, 2, 16, 1120},
       {Kind::end}},
      {"a list that named nothing", {true, false, 0, 0, 0, {}, 0, 0, 0}, {Kind::end}},
      {"the files in flight within their bound: the largest collection waits",
       {false, true, 0, 0, 0, {1000000}, 1, 1, 10},
       {Kind::askDescriptors, 8}},
      {"and waits on, once a round would not find it a batch",
       {false, true, 0, 0, 0, {1000000, 70, 70, 70, 70, 70, 70, 70}, 1, 1, 10},
       {Kind::askDescriptors, 56}},
  };
  for (const Case& c : cases) EXPECT_EQ(text(nextStep(c.state, limits)), text(c.step)) << c.what;
}

TEST(RunPlan, JobsBoundTheCollectionsInFlightWhateverTheirNumber) {
  struct Case {
    std::size_t jobs;
    PlanState state;
    PlanStep step;
  } cases[] = {
      {1, {}, {Kind::askDescriptors, 1}},                                    // the lone collection
      {1, {false, true, 0, 1, 0, {}, 0, 0, 0}, {Kind::askJsons, 1}},         // its JSON
      {1, {false, true, 0, 0, 0, {70}, 0, 0, 0}, {Kind::sendFiles, 1}},      // its files
      {1, {false, true, 0, 0, 0, {}, 1, 1, 70}, {Kind::askDescriptors, 1}},  // the list ends
      {1, {false, true, 0, 0, 0, {70, 70}, 1, 1, 70}, {Kind::askDescriptors, 6}},  // slot taken
      {4, {false, true, 0, 0, 0, {70, 70, 70}, 0, 0, 0}, {Kind::sendFiles, 2}},    // twos
      {4, {false, true, 0, 0, 0, {70, 70, 70}, 1, 3, 210}, {Kind::sendFiles, 1}},  // one slot
      {64, {false, true, 0, 0, 0, std::vector<std::size_t>(40, 7), 0, 0, 0}, {Kind::sendFiles, 32}},
      {64, {}, {Kind::askDescriptors, 32}},
      // 50 collections at the default: the second round's JSONs do not wait for the first's, so
      // that both batches are on their way after the same two round trips.
      {64, {true, true, 0, 18, 32, {}, 0, 0, 0}, {Kind::askJsons, 18}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(nextStep(c.state, planLimits(c.jobs, false))), text(c.step))
        << "-j " << c.jobs << ", " << c.state.prepared.size() << " prepared";
}

TEST(RunPlan, WithAPauseEachCollectionGoesAlone) {
  const PlanLimits limits = planLimits(16, true);
  struct Case {
    PlanState state;
    PlanStep step;
  } cases[] = {
      {{}, {Kind::askDescriptors, 1}},                                // the first: no pause
      {{false, true, 1, 0, 0, {}, 0, 0, 0}, {Kind::wait}},            // its call under way
      {{false, true, 0, 1, 0, {}, 0, 0, 0}, {Kind::askJsons, 1}},     // then its JSON
      {{false, true, 0, 0, 1, {}, 0, 0, 0}, {Kind::wait}},            //
      {{false, true, 0, 0, 0, {70}, 0, 0, 0}, {Kind::sendFiles, 1}},  // then its files
      {{false, true, 0, 0, 0, {}, 1, 1, 70}, {Kind::wait}},           // nothing beside them
      {{false, true, 0, 0, 0, {}, 0, 0, 0}, {Kind::askDescriptors, 1, true}},  // after the pause
      {{true, true, 0, 0, 0, {}, 0, 0, 0}, {Kind::end}},
  };
  for (const Case& c : cases) EXPECT_EQ(text(nextStep(c.state, limits)), text(c.step));
}

TEST(RunPlan, BatchesAreAdmittedByTheFilesTheirCollectionsClaim) {
  const std::size_t limit = 1000000;
  struct Case {
    std::vector<std::size_t> claimed;
    std::size_t inFlight, most, admitted;
  } cases[] = {
      {{10, 20, 30}, 0, 2, 2},              // small ones: as many as the group takes
      {{10, 20, 30}, 0, 8, 3},              // fewer prepared than the group takes
      {{1000000, 1000000}, 0, 4, 1},        // the largest collection there may be, alone
      {{1000000}, 10, 4, 0},                // not beside another group: wait for it
      {{400000, 400000, 400000}, 0, 4, 2},  // until the next would not fit
      {{400000, 400000}, 300000, 4, 1},     // beside a group in flight
      {{600000, 10}, 500000, 4, 0},         // in order: the first does not fit, so none
      {{2000000, 10}, 0, 4, 1},             // a claim above the bound goes alone
      {{2000000}, 1, 4, 0},                 // once nothing else is in flight
      {{0, 0, 0}, 1000000, 4, 3},           // collections failed before claim nothing
      {{}, 0, 4, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(collectionsAdmitted(c.claimed, c.inFlight, c.most, limit), c.admitted)
        << c.claimed.size() << " prepared, " << c.inFlight << " in flight";
}

TEST(RunPlan, AJsonStepTakesEachCollectionAsItsCallIsAnsweredAndTheHeldOnesOnceTheCallsAreOver) {
  using Stage = JsonStage;
  struct Case {
    const char* what;
    std::vector<JsonStanding> standings;
    std::vector<std::size_t> fresh, released;
    bool more;
  } cases[] = {
      {"the answered go, the others are waited for",
       {{Stage::waiting, true, false},
        {Stage::waiting, false, false},
        {Stage::waiting, true, false}},
       {0, 2},
       {},
       true},
      {"the calls over: those not answered go too, to tell how their calls failed",
       {{Stage::done, true, true}, {Stage::waiting, false, true}},
       {1},
       {},
       false},
      {"held while the calls go on: nothing to take, the calls to wait for",
       {{Stage::held, true, false}, {Stage::done, true, false}},
       {},
       {},
       true},
      {"the calls over: the held go, beside those answered last",
       {{Stage::held, true, true}, {Stage::waiting, true, true}, {Stage::held, true, false}},
       {1},
       {0},
       true},
      {"every one passed on: the step is over", {{Stage::done, true, true}}, {}, {}, false},
      {"no collection at all", {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    const JsonPick pick = pickJsons(c.standings);
    EXPECT_EQ(pick.fresh, c.fresh) << c.what;
    EXPECT_EQ(pick.released, c.released) << c.what;
    EXPECT_EQ(pick.more, c.more) << c.what;
  }
}
