// Load on an HTTP service for tests and benchmarks: a number of clients, each
// in a thread of its own, sending GETs (one connection each, HTTP/1.0)
// round-robin over a list of paths until a time is up, recording every
// answer's status and latency.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct HttpLoadResult {
  struct PerPath {
    int64_t requests = 0;
    int64_t failed = 0;                // no answer, or a status other than the expected one
    std::vector<double> latencies_ms;  // of every request, in the order they ended
  };
  std::map<std::string, PerPath> paths;
  // Why requests failed ("status 503", "timed out", ...), with their number.
  std::map<std::string, int64_t> failures;
  double seconds = 0;  // from the first request to the end of the last

  int64_t Requests() const;
  int64_t Failed() const;
  // The latency at quantile q (0 to 1) over all paths, or of one path.
  double LatencyMs(double q) const;
  double LatencyMs(const std::string& path, double q) const;
};

// Runs `clients` clients against host:port for `duration`; client i starts at
// paths[i % size] and moves on by one with each request. A request fails when
// no answer comes within request_limit or its status is not `expected`.
HttpLoadResult RunHttpLoad(const std::string& host, int port, const std::vector<std::string>& paths, int clients,
                           std::chrono::milliseconds duration, int expected = 200,
                           std::chrono::milliseconds request_limit = std::chrono::seconds(10));

}  // namespace testing_support
