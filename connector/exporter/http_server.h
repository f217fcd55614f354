// The service's HTTP side: routes only. Each route calls a handler that
// renders from values; the server knows nothing of printers. This is the
// only code that sees the HTTP library.
//
// Start, Stop and port may be called from any thread; handlers run on the
// server's worker threads, several at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utils/result/result.h"

namespace exporter {

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
};

struct HttpHandlers {
  std::function<HttpResponse()> statusPage;                       // GET /
  std::function<HttpResponse()> metrics;                          // GET /metrics
  std::function<HttpResponse(const std::string& host)> probe;     // GET /probe?target=HOST
  std::function<HttpResponse()> printers;                         // GET /api/v1/printers
  std::function<HttpResponse(const std::string& host)> printer;   // GET /api/v1/printers/HOST
  // GET /api/v1/printers/HOST/history?QUERY, with the query's pairs; may be null (404).
  std::function<HttpResponse(const std::string& host, const std::vector<std::pair<std::string, std::string>>& query)>
      history;
};

// "HOST:PORT", "[V6]:PORT" or ":PORT" (every interface) into host and port.
struct ListenAddress {
  std::string host;
  int port = 0;
};
result::Result<ListenAddress> ParseListenAddress(const std::string& text);

class HttpServer {
 public:
  explicit HttpServer(HttpHandlers handlers);
  // Stops serving and waits for the server's threads.
  ~HttpServer();

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds to address and serves on a thread of its own. Fails with
  // "cannot listen on ADDRESS: REASON" ("Address already in use", ...).
  result::Result<void> Start(const std::string& address);
  // Stops accepting and serving; returns once the server's threads ended.
  void Stop();
  // The port bound, useful after binding port 0.
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace exporter
