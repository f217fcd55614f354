// A plain HTTP/1.0 GET for tests, over loopback: no library, no proxy.
#pragma once

#include <chrono>
#include <string>

namespace testing_support {

struct HttpAnswer {
  int status = 0;      // 0 when no answer came
  std::string body;
  std::string error;   // why there was no answer
};

// GET path (with its query) from host:port, waiting at most limit.
HttpAnswer HttpGet(const std::string& host, int port, const std::string& path,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace testing_support
