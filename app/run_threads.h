// Every thread of a run, made once when the run is and kept to its end, whatever -j and whatever
// the collections' JSONs name, and what each may touch. The run (CollectionsRun) owns them.
#pragma once

#include <algorithm>
#include <cstddef>

#include "base/workers.h"
#include "http/client.h"
#include "http/origin_batch.h"
#include "pointcloud/background_decoder.h"
#include "pointcloud/view_page.h"

// The threads, by what they do (at -j 64 over any number of origins, 20 in all with the main one
// and the stop thread; a collection run alone, 12):
//  - the lanes: the thread that runs the list (the main one) and, when collections' lines are held
//    in blocks, `lanes` - 1 more. Each does one step of the plan at a time: it takes the step's
//    collections under the run's mutex, owns them while the step runs without the lock, and hands
//    them back under it (to the collections described, to those prepared, or to the tally once
//    they end). A round of descriptor calls passes to the collections described with its first
//    answer: the lane that makes the calls touches its collections only before they go, and
//    hands over what became of each call under the run's mutex. Between steps it touches the plan's
//    state, the list and the tally only under that mutex. A step's fetch waits on the threads
//    below; none of those ever waits on a lane.
//  - with a tally, the stop thread (CollectionsRun::over): it waits for SIGINT, SIGTERM or SIGHUP,
//    then holds the console, reads the tally under the run's mutex and ends the process.
//  - connections, HttpClient::originsAtOnce() - 1 (at least one): beside the lane that gives a
//    fetch, which serves its origins too (a fetch of one origin it serves alone), they serve the
//    origins of every fetch, at most that many of one fetch at once, and the openings ahead. The
//    thread serving an origin's batch alone drives its connection and that connection's I/O
//    service, and alone writes that batch's results; the fetch reads them once all its origins are
//    served. A connection kept warm goes to the client's guarded store, from which the next batch
//    takes it, or, when it carried another batch's requests behind its own, to that batch's
//    thread, which waits for it without holding anything the carrier needs.
//  - storing, kMaxStoringThreads for each batch that may be in flight: they check and store the
//    complete answers of a fetch (each its own temporary file), count them in the fetch's tally
//    (guarded by its own mutex), hand point-cloud bytes to the collection's decoder and mark a
//    descriptor call answered in its round (under the run's mutex, which no lane holds while it
//    waits on them). They wait only for room in a decoder's queue and for that mutex.
//  - decoding, BackgroundDecoder::kThreads for each batch that may be in flight: they decode into
//    the entries of the collection whose file it is, which nothing else touches until its
//    decoder has finished. They wait on nothing.
// With --warc, main adds the WARC writer's threads (warc/warc_writer.h: those that compress the
// records and the one that appends them), and the stop thread runs even in a run that shows no
// tally, to close the file at a record boundary before the signal ends the process.
//  - with view, the viewer pages' (ViewThreads): one page at a time for each batch that may be in
//    flight, its points as soon as they are read and then its index, each collection's jobs one
//    after the other; half the processors for the pages' coordinate systems, and as many for
//    their chunks, so that the pages cost the download little. A page waits on its systems, a
//    system on its chunks, a chunk on nothing; the lane that finishes a collection waits on its
//    page.
// A step waits for what it gave to the threads below before it hands its collections back, so
// that nothing a job touches goes while it runs. When the system gives no threads, each giver
// runs its jobs itself.
struct RunThreads {
  // `lanes` in all, of which up to `batches` send files at once; with `view`, the pages' too.
  RunThreads(std::size_t lanes, std::size_t batches, bool view)
      : lanes(lanes - 1),
        connections(std::max<std::size_t>(HttpClient::originsAtOnce(), 2) - 1),
        storing(kMaxStoringThreads * batches),
        decoding(BackgroundDecoder::kThreads * batches),
        pages(view ? batches : 0),
        pageSystems(view ? viewPageThreads() : 0),
        pageChunks(view ? viewPageThreads() : 0) {}

  ThreadPool lanes;  // the lanes but the one that runs the list
  ThreadPool connections;
  ThreadPool storing;
  ThreadPool decoding;
  ThreadPool pages, pageSystems, pageChunks;
  const ViewThreads viewing{pages, pageSystems, pageChunks};
};
