#include "http/batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "http/origin_batch.h"
#include "http/retry.h"
#include "http/url.h"

namespace {

constexpr int kMaxRedirects = 5;

// Runs every group's batch, several origins at once on a fixed set of threads (the calling one
// among them), so that one origin's round trips and slow start overlap another's; the others
// wait their turn. A failure to store a file (thrown in a batch or by the storing workers) is
// thrown again here once all have stopped.
template <typename Group>
void runAtOnce(std::vector<Group>& groups, Workers& storing) {
  std::vector<std::exception_ptr> failures(groups.size() + 1);
  std::atomic<std::size_t> next{0};
  auto serve = [&groups, &failures, &next, &storing] {
    for (std::size_t g; (g = next++) < groups.size();) {
      try {
        groups[g].batch->run(storing);
      } catch (...) {
        failures[g] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  const std::size_t wanted = std::min(groups.size(), HttpClient::originsAtOnce());
  try {
    while (threads.size() + 1 < wanted) threads.emplace_back(serve);
  } catch (const std::system_error&) {
    // No more threads to be had: those there are serve every origin in turn.
  }
  serve();
  for (std::thread& thread : threads) thread.join();
  try {
    storing.finish();
  } catch (...) {
    failures.back() = std::current_exception();
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

std::vector<FetchResult> fetchWithRedirects(HttpClient& client,
                                            const std::vector<FetchRequest>& requests,
                                            FetchTally& tally, int hops) {
  struct Group {
    std::unique_ptr<OriginBatch> batch;
    Origin origin;
    std::vector<std::size_t> indices;  // of each queued request in `requests`
  };
  std::vector<Group> groups;
  std::vector<std::pair<std::size_t, std::string>> unparsed;  // requests whose URL does not parse
  for (std::size_t i = 0; i < requests.size(); ++i) {
    HttpUrl url;
    Status parsed = parseHttpUrl(requests[i].url(), url);
    if (!parsed.ok()) {
      unparsed.emplace_back(i, parsed.error());
      tally.fileDone(requests[i].kind);
      continue;
    }
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.origin == url.origin; });
    if (it == groups.end())
      it = groups.insert(
          groups.end(),
          Group{std::make_unique<OriginBatch>(client, url.origin, tally), url.origin, {}});
    it->batch->add(requests[i]);
    it->indices.push_back(i);
  }
  {
    // After the groups, so that it stops before what its jobs use goes.
    const bool digests = std::any_of(requests.begin(), requests.end(),
                                     [](const FetchRequest& request) { return request.digest; });
    Workers storing(digests ? kMaxStoringThreads : std::min(groups.size(), kMaxStoringThreads),
                    kStoringQueue);
    runAtOnce(groups, storing);
  }

  // The results are made only now: a million of them never stand beside the batches' own. One
  // origin that had every request hands its results over whole.
  std::vector<FetchResult> results;
  if (groups.size() == 1 && groups[0].indices.size() == requests.size())
    results = std::move(groups[0].batch->results());
  else
    results.resize(requests.size());
  for (auto& [i, error] : unparsed) results[i].status = Status::failure(std::move(error));
  std::vector<FetchRequest> redirected;
  std::vector<std::size_t> redirectedIndex;
  for (Group& group : groups) {
    std::vector<FetchResult>& taken = group.batch->results();
    if (!taken.empty())  // empty when handed over whole
      for (std::size_t k = 0; k < group.indices.size(); ++k)
        results[group.indices[k]] = std::move(taken[k]);
    for (const auto& [k, redirect] : group.batch->redirects()) {
      const std::size_t i = group.indices[k];
      if (hops == kMaxRedirects) {
        tally.fileDone(requests[i].kind);
        results[i].status = Status::failure("more than " + std::to_string(kMaxRedirects) +
                                            " redirects for " + requests[i].url());
        continue;
      }
      FetchRequest again = requests[i];
      again.urlBase = nullptr;
      again.urlRest = redirect;
      redirected.push_back(std::move(again));
      redirectedIndex.push_back(i);
    }
    group.batch.reset();  // what it held of a million requests goes before the next group's
  }
  if (redirected.empty()) return results;
  std::vector<FetchResult> followed = fetchWithRedirects(client, redirected, tally, hops + 1);
  for (std::size_t k = 0; k < followed.size(); ++k)
    results[redirectedIndex[k]] = std::move(followed[k]);
  return results;
}

}  // namespace

std::vector<FetchResult> fetchFiles(HttpClient& client, const std::vector<FetchRequest>& requests,
                                    const FetchProgress& progress,
                                    const std::vector<std::size_t>& presentByKind) {
  FetchTally tally(progress, requests, presentByKind);
  std::vector<FetchResult> results = fetchWithRedirects(client, requests, tally, 0);
  for (int round = 1; round <= client.retries(); ++round) {
    std::vector<FetchRequest> again;
    std::vector<std::size_t> index;
    std::chrono::milliseconds wait{0};  // the longest any of them asks for: one wait for all
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (results[i].status.ok()) continue;
      const RetryDecision decision = retryDecision(results[i], requests[i].method(), round);
      if (!decision.retry) continue;
      again.push_back(requests[i]);
      index.push_back(i);
      wait = std::max(wait, decision.wait);
    }
    if (again.empty()) break;
    if (const RetryNote& note = client.retryNote())
      for (std::size_t k = 0; k < again.size(); ++k)
        note(again[k].url(), results[index[k]].status.error(), wait);
    tally.waitToRetry(again, wait);
    std::this_thread::sleep_for(wait);
    tally.retryBegins();
    std::vector<FetchResult> retried = fetchWithRedirects(client, again, tally, 0);
    for (std::size_t k = 0; k < retried.size(); ++k) results[index[k]] = std::move(retried[k]);
  }
  return results;
}
