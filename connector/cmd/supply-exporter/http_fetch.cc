// The check's HTTP client for a running service; the only code of the
// command that sees the HTTP library.
#include <httplib.h>

#include <fmt/format.h>

#include "connector/cmd/supply-exporter/check.h"

namespace supply_exporter {

result::Result<std::string> HttpFetch(const std::string& url) {
  const size_t scheme = url.find("://");
  if (url.rfind("http://", 0) != 0 || scheme == std::string::npos) {
    return result::Error(fmt::format("not an http:// address: \"{}\"", url));
  }
  const size_t path = url.find('/', scheme + 3);
  const std::string origin = url.substr(0, path);
  const std::string target = path == std::string::npos ? "/" : url.substr(path);
  httplib::Client client(origin);
  client.set_connection_timeout(10);
  client.set_read_timeout(10);
  httplib::Result response = client.Get(target);
  if (!response) return result::Error(fmt::format("{}: {}", origin, httplib::to_string(response.error())));
  // Any status other than 200 is an error naming the URL, the status and the body, with trailing
  // line ends trimmed so the message stays on one line.
  if (response->status != 200) {
    std::string body = response->body;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    return result::Error(fmt::format("{} answered {}: {}", url, response->status, body));
  }
  return response->body;
}

}  // namespace supply_exporter
