#include "http/batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <thread>

#include "http/origin_batch.h"
#include "http/retry.h"
#include "http/url.h"

namespace {

constexpr int kMaxRedirects = 5;

// Runs every group's batch, several origins at once, the calling thread among those that serve
// them beside the client's connection threads, so that one origin's round trips and slow start
// overlap another's; the others wait their turn. One origin is served by the caller alone (what it
// receives is then allocated where the rest of its step is). A failure to store a file (thrown in
// a batch or by the storing workers) is thrown again here once all have stopped.
template <typename Group>
void runAtOnce(HttpClient& client, std::vector<Group>& groups, Workers& storing) {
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
  const std::size_t wanted = std::min(groups.size(), HttpClient::originsAtOnce());
  {
    Workers others(client.connectionThreads(), wanted - std::min<std::size_t>(wanted, 1), wanted);
    for (std::size_t more = 1; more < wanted; ++more) others.give(serve);
    serve();
    others.finish();
  }
  try {
    storing.finish();
  } catch (...) {
    failures.back() = std::current_exception();
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// The request sent where `request` was redirected to, into the same file: in a copy of its group
// without the base, one for all the requests of a group.
FetchRequest redirected(const FetchRequest& request, const std::string& url,
                        std::map<const FetchGroup*, std::shared_ptr<FetchGroup>>& unbased) {
  std::shared_ptr<FetchGroup>& group = unbased[request.group.get()];
  if (!group) {
    group = std::make_shared<FetchGroup>(*request.group);
    group->urlBase.clear();
  }
  return FetchRequest(group, url, request.name(), request.index);
}

std::vector<FetchOutcome> fetchWithRedirects(HttpClient& client,
                                             const std::vector<FetchRequest>& requests,
                                             FetchTally& tally, int hops) {
  struct Group {
    std::unique_ptr<OriginBatch> batch;
    Origin origin;
  };
  // The place in `requests` of a group's k-th request, which its batch holds by address: no
  // second list of a million places.
  auto indexOf = [&requests](const Group& group, std::size_t k) {
    return static_cast<std::size_t>(&group.batch->request(k) - requests.data());
  };
  std::vector<Group> groups;
  std::vector<std::pair<std::size_t, std::string>> unparsed;  // requests whose URL does not parse
  for (std::size_t i = 0; i < requests.size(); ++i) {
    HttpUrl url;
    Status parsed = parseHttpUrl(requests[i].url(), url);
    if (!parsed.ok()) {
      unparsed.emplace_back(i, parsed.error());
      tally.fileDone(requests[i].group->kind);
      continue;
    }
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.origin == url.origin; });
    if (it == groups.end())
      it = groups.insert(
          groups.end(),
          Group{std::make_unique<OriginBatch>(client, url.origin, tally), url.origin});
    it->batch->add(requests[i]);
  }
  {
    // After the groups, so that it stops before what its jobs use goes.
    const bool digests =
        std::any_of(requests.begin(), requests.end(),
                    [](const FetchRequest& request) { return request.group->digest; });
    Workers storing(client.storingThreads(),
                    digests ? kMaxStoringThreads : std::min(groups.size(), kMaxStoringThreads),
                    kStoringQueue);
    runAtOnce(client, groups, storing);
  }

  // The results are made only now: a million of them never stand beside the batches' own. One
  // origin that had every request hands its results over whole.
  std::vector<FetchOutcome> results;
  const bool handedOver = groups.size() == 1 && groups[0].batch->size() == requests.size();
  if (handedOver)
    results = std::move(groups[0].batch->results());
  else
    results.resize(requests.size());
  for (auto& [i, error] : unparsed)
    results[i].failure =
        std::make_shared<const FetchFailure>(FetchFailure::saying(std::move(error)));
  std::vector<FetchRequest> redirects;
  std::vector<std::size_t> redirectedIndex;
  std::map<const FetchGroup*, std::shared_ptr<FetchGroup>> unbased;
  for (Group& group : groups) {
    std::vector<FetchOutcome>& taken = group.batch->results();
    if (!handedOver)
      for (std::size_t k = 0; k < taken.size(); ++k)
        results[indexOf(group, k)] = std::move(taken[k]);
    for (const auto& [k, redirect] : group.batch->redirects()) {
      const std::size_t i = indexOf(group, k);
      if (hops == kMaxRedirects) {
        tally.fileDone(requests[i].group->kind);
        results[i].failure = std::make_shared<const FetchFailure>(FetchFailure::aroundUrl(
            "more than " + std::to_string(kMaxRedirects) + " redirects for "));
        continue;
      }
      redirects.push_back(redirected(requests[i], redirect, unbased));
      redirectedIndex.push_back(i);
    }
    group.batch.reset();  // what it held of a million requests goes before the next group's
  }
  if (redirects.empty()) return results;
  std::vector<FetchOutcome> followed = fetchWithRedirects(client, redirects, tally, hops + 1);
  for (std::size_t k = 0; k < followed.size(); ++k) {
    // A failure there names the URL redirected to, not the request's own.
    const std::shared_ptr<const FetchFailure>& failure = followed[k].failure;
    if (failure && failure->namesUrl) {
      FetchFailure named = *failure;
      named.text = failureLine(*failure, redirects[k]);
      named.namesUrl = false;
      named.afterUrl.clear();
      followed[k].failure = std::make_shared<const FetchFailure>(std::move(named));
    }
    results[redirectedIndex[k]] = std::move(followed[k]);
  }
  return results;
}

}  // namespace

std::vector<FetchOutcome> fetchFileOutcomes(HttpClient& client,
                                            const std::vector<FetchRequest>& requests,
                                            const FetchProgress& progress,
                                            const std::vector<std::size_t>& presentByKind) {
  FetchTally tally(progress, requests, presentByKind);
  std::vector<FetchOutcome> results = fetchWithRedirects(client, requests, tally, 0);
  for (int round = 1; round <= client.retries(); ++round) {
    std::vector<FetchRequest> again;
    std::vector<std::size_t> index;
    std::chrono::milliseconds wait{0};  // the longest any of them asks for: one wait for all
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (!results[i].failure) continue;
      const RetryDecision decision =
          retryDecision(results[i].failure.get(), requests[i].method(), round);
      if (!decision.retry) continue;
      again.push_back(requests[i]);
      index.push_back(i);
      wait = std::max(wait, decision.wait);
    }
    if (again.empty()) break;
    if (const RetryNote& note = client.retryNote())
      for (std::size_t k = 0; k < again.size(); ++k)
        note(again[k].url(), failureLine(*results[index[k]].failure, again[k]), wait);
    tally.waitToRetry(again, wait);
    std::this_thread::sleep_for(wait);
    tally.retryBegins();
    std::vector<FetchOutcome> retried = fetchWithRedirects(client, again, tally, 0);
    for (std::size_t k = 0; k < retried.size(); ++k) results[index[k]] = std::move(retried[k]);
  }
  return results;
}

std::vector<FetchResult> fetchFiles(HttpClient& client, const std::vector<FetchRequest>& requests,
                                    const FetchProgress& progress,
                                    const std::vector<std::size_t>& presentByKind) {
  std::vector<FetchOutcome> outcomes = fetchFileOutcomes(client, requests, progress, presentByKind);
  std::vector<FetchResult> results(outcomes.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    FetchResult& result = results[i];
    result.digest = std::move(outcomes[i].digest);
    const FetchFailure* failure = outcomes[i].failure.get();
    if (!failure) {
      result.status = Status::success();
      continue;
    }
    result.status = Status::failure(failureLine(*failure, requests[i]));
  }
  return results;
}
