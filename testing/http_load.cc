/*
 * Runs several client threads against one service, each timing blocking GETs in turn until a
 * shared end time. Each thread fills its own HttpLoadResult without locking and merges it into the
 * shared result under one mutex when it finishes. The accessors then combine the per-path figures.
 */
#include "testing/http_load.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "testing/http_get.h"

namespace testing_support {

namespace {

// `values` is taken by copy, so sorting leaves the caller's order alone. The index is floor(q·n),
// capped at n−1: with 4 values, q=0.5 gives index 2 (the upper middle) and q=1 gives 4, capped to
// 3.
double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
  return values[at];
}

}  // namespace

int64_t HttpLoadResult::Requests() const {
  int64_t n = 0;
  for (const auto& [path, p] : paths) n += p.requests;
  return n;
}

int64_t HttpLoadResult::Failed() const {
  int64_t n = 0;
  for (const auto& [path, p] : paths) n += p.failed;
  return n;
}

// Pools every path's latencies into one list first, so paths with more requests weigh more.
double HttpLoadResult::LatencyMs(double q) const {
  std::vector<double> all;
  for (const auto& [path, p] : paths) all.insert(all.end(), p.latencies_ms.begin(), p.latencies_ms.end());
  return Quantile(std::move(all), q);
}

// An unknown path gives 0, the same as a path with no latencies.
double HttpLoadResult::LatencyMs(const std::string& path, double q) const {
  auto found = paths.find(path);
  return found == paths.end() ? 0 : Quantile(found->second.latencies_ms, q);
}

HttpLoadResult RunHttpLoad(const std::string& host, int port, const std::vector<std::string>& paths, int clients,
                           std::chrono::milliseconds duration, int expected, std::chrono::milliseconds request_limit) {
  using Clock = std::chrono::steady_clock;
  HttpLoadResult result;
  std::mutex mutex;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + duration;
  std::vector<std::thread> threads;
  for (int client = 0; client < clients; ++client) {
    threads.emplace_back([&, client] {
      HttpLoadResult own;
      // `paths` must not be empty. Clients are staggered: with 2 paths, client 3 starts at
      // paths[1].
      size_t next = static_cast<size_t>(client) % paths.size();
      // The time is checked only before each request, so one started just before `end` may run up
      // to request_limit past it.
      while (Clock::now() < end) {
        const std::string& path = paths[next];
        next = (next + 1) % paths.size();
        const Clock::time_point sent = Clock::now();
        HttpAnswer answer = HttpGet(host, port, path, request_limit);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        HttpLoadResult::PerPath& p = own.paths[path];
        ++p.requests;
        p.latencies_ms.push_back(ms);
        if (answer.status != expected) {
          ++p.failed;
          // With no answer (status 0) the transport error text is the key; otherwise the status
          // is, e.g. "status 503".
          ++own.failures[answer.status == 0 ? answer.error : "status " + std::to_string(answer.status)];
        }
      }
      // Merging once per thread takes the lock once rather than per request. Merged latencies
      // follow the order in which threads finish, not time.
      std::lock_guard lock(mutex);
      for (auto& [path, p] : own.paths) {
        HttpLoadResult::PerPath& into = result.paths[path];
        into.requests += p.requests;
        into.failed += p.failed;
        into.latencies_ms.insert(into.latencies_ms.end(), p.latencies_ms.begin(), p.latencies_ms.end());
      }
      for (const auto& [why, n] : own.failures) result.failures[why] += n;
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Measured after every join, so it includes requests that ran past `duration`.
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

}  // namespace testing_support
