// What a run over a list of collections does next, decided from where its collections stand: take
// collections off the list for their descriptor calls, fetch the JSONs of those described, send
// the files of those prepared, wait for a step under way, or end. Pure: the run's lanes ask it
// under the run's lock and do what it says.
#pragma once

#include <cstddef>
#include <vector>

struct PlanLimits {
  // Collections whose files are in flight at most (-j): each holds its requests and results, so
  // this bounds the memory of a run, not its pace.
  std::size_t jobs = 1;
  // File batches in flight at most: each holds a connection to each origin of its files. While
  // one ends, the next is already sending, so that the connections never wait for a batch to
  // end. The files of a batch are those of up to ceil(jobs / batches) collections.
  std::size_t batches = 2;
  // Files whose requests and results the batches in flight hold at most, together: as many as the
  // largest collection may claim, so that -j does not multiply the memory a run takes. A
  // collection that alone claims more goes alone, once nothing else is in flight.
  std::size_t filesInFlight = 1000000;
  // Collections on their way ahead of their files at most (described, or prepared and waiting):
  // each holds its folder open.
  std::size_t preparedAhead = 16;
  // A pause between collections: each goes alone, its service calls and files alike.
  bool oneAtATime = false;
};

// Where the collections taken off the list stand, in the order they go: their descriptor calls,
// their JSONs, their files.
struct PlanState {
  bool listDone = false;       // the list gave its last collection, or could not be read on
  bool takenAny = false;       // a collection was taken off the list
  std::size_t describing = 0;  // collections whose descriptor calls are under way
  std::size_t described = 0;   // collections whose descriptors are in, waiting for their JSONs
  std::size_t jsonsAsked = 0;  // collections whose JSONs are under way
  std::vector<std::size_t> prepared;  // the files each prepared collection claims, in order
  std::size_t batches = 0;            // file batches in flight
  std::size_t collectionsInFlight = 0;
  std::size_t filesInFlight = 0;
};

struct PlanStep {
  enum class Kind { askDescriptors, askJsons, sendFiles, wait, end };
  Kind kind = Kind::wait;
  // askDescriptors: collections to take off the list at most; askJsons: the first described ones
  // whose JSONs to fetch in one batch; sendFiles: the first prepared ones to send in one batch.
  std::size_t collections = 0;
  bool pauseFirst = false;  // askDescriptors: the pause between collections comes first
};

// The limits of a run with `jobs` (-j), and with a pause between collections or not: two batches,
// and eight batches' collections ahead of their files at most.
PlanLimits planLimits(std::size_t jobs, bool oneAtATime);

// The next step of a lane that is free. Files go first, so that the connections stay full; then
// the JSONs of every collection described, beside JSONs already under way (a round of calls is
// described with its first answer, its collections going on one by one as their answers come);
// then the descriptor
// calls of a batch that could go but would find nothing to send (one batch's collections, so that
// its files are on their way early), else one round at a time of what may still be taken ahead;
// `end` once the list is done and no collection stands before its files (batches still in flight
// end on their lanes).
PlanStep nextStep(const PlanState& state, const PlanLimits& limits);

// How many of the collections prepared next (the files each claims, in list order) a batch takes
// beside batches in flight that claim `inFlight` files: in order, at most `most`, while the files
// in flight stay within `limit`. A collection that alone claims more goes alone, once nothing
// else is in flight. None while the next would not fit.
std::size_t collectionsAdmitted(const std::vector<std::size_t>& claimed, std::size_t inFlight,
                                std::size_t most, std::size_t limit);

// Where a collection of a JSON step stands: its call not over yet, its descriptor taken but its
// JSON held until its round's calls are over (a JSON the service's own origin serves), or passed
// on to a batch of JSONs.
enum class JsonStage : char { waiting, held, done };
struct JsonStanding {
  JsonStage stage = JsonStage::waiting;
  bool answered = false;   // what became of its call is known: its answer stored, or the calls over
  bool callsOver = false;  // every call of its round is over
};

// What a JSON step takes next, in order: the collections whose descriptors are to be taken now
// (their answers stored, or their rounds' calls over, so that a failed call is told), and those
// held whose rounds' calls are now over. `more`: some are still to come, to be waited for when
// nothing was taken; neither and no more: the step is over.
struct JsonPick {
  std::vector<std::size_t> fresh, released;
  bool more = false;
};
JsonPick pickJsons(const std::vector<JsonStanding>& standings);
