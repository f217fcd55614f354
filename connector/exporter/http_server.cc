/*
 * Serves the exporter's HTTP API over cpp-httplib: every GET is routed by its raw request target
 * to one of the handler callbacks, and other methods get 405. HttpServer keeps its handlers, the
 * library server, the listening thread and the bound port in a heap Impl. Start parses the listen
 * address and test-binds a socket to learn why a bind fails. It then binds the library server and
 * runs it on its own thread. Stop, also run by the destructor, stops the server and joins that
 * thread. ParseListenAddress and route keep no state.
 */
#include "connector/exporter/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "connector/exporter/query.h"

namespace exporter {

namespace {

constexpr const char* kPrintersPath = "/api/v1/printers";

HttpResponse text(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body) + "\n";
  return response;
}

// Routes one GET by its raw target: path and query are decoded here, strictly.
HttpResponse route(const HttpHandlers& handlers, const std::string& raw_target) {
  // The length is checked before any decoding, so an oversized target costs nothing further.
  if (raw_target.size() > kMaxQueryBytes) return text(414, "request target too long");
  const size_t question = raw_target.find('?');
  const std::string raw_path = raw_target.substr(0, question);
  // Only the first '?' splits the target; any later ones stay in the query.
  const std::string query = question == std::string::npos ? "" : raw_target.substr(question + 1);
  result::Result<std::string> path = PercentDecode(raw_path, false);
  if (!path) return text(400, "malformed path: " + path.error().message());
  auto pairs = ParseQuery(query);
  // The query is checked for every path, so a malformed query fails with 400 even on / or
  // /metrics.
  if (!pairs) return text(400, pairs.error().message());

  if (*path == "/") return handlers.statusPage();
  if (*path == "/metrics") return handlers.metrics();
  if (*path == "/probe") {
    // The probe route reads the raw query again with its own parser, which takes the host out of
    // it.
    result::Result<std::string> host = ParseProbeQuery(query);
    if (!host) return text(400, host.error().message());
    return handlers.probe(*host);
  }
  if (*path == kPrintersPath || *path == std::string(kPrintersPath) + "/") return handlers.printers();
  const std::string prefix = std::string(kPrintersPath) + "/";
  if (path->rfind(prefix, 0) == 0) {
    std::string host = path->substr(prefix.size());
    constexpr std::string_view kHistory = "/history";
    if (host.size() > kHistory.size() && host.ends_with(kHistory)) {
      host.resize(host.size() - kHistory.size());
      if (!ValidHostText(host)) return text(400, "not a host name or address");
      // Host validity is checked first, so a bad host gets 400 even when no history handler is
      // set.
      if (!handlers.history) return text(404, "no history is kept");
      return handlers.history(host, *pairs);
    }
    if (!ValidHostText(host)) return text(400, "not a host name or address");
    return handlers.printer(host);
  }
  return text(404, "not found");
}

}  // namespace

result::Result<ListenAddress> ParseListenAddress(const std::string& text) {
  const auto bad = [&] {
    return result::Error(fmt::format("not a listen address such as 127.0.0.1:9469: \"{}\"", text));
  };
  // The last colon separates the port, so an IPv6 host's own colons stay in the host part.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return bad();
  ListenAddress address;
  address.host = text.substr(0, colon);
  if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
    // "[::1]:9469" gives host "::1". Brackets around a text with no colon are refused.
    address.host = address.host.substr(1, address.host.size() - 2);
    if (address.host.find(':') == std::string::npos) return bad();
  } else if (address.host.find(':') != std::string::npos) {
    return bad();  // an IPv6 address needs brackets
  }
  // An empty host, as in ":9469", listens on every IPv4 interface.
  if (address.host.empty()) address.host = "0.0.0.0";
  const std::string port = text.substr(colon + 1);
  // Five digits at most keep the sum below 100000 before the 65535 test. Port 0 passes and later
  // asks for any free port.
  if (port.empty() || port.size() > 5) return bad();
  for (char c : port) {
    if (c < '0' || c > '9') return bad();
    address.port = address.port * 10 + (c - '0');
  }
  if (address.port > 65535) return bad();
  if (!ValidHostText(address.host)) return bad();
  return address;
}

struct HttpServer::Impl {
  HttpHandlers handlers;
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

HttpServer::HttpServer(HttpHandlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->handlers = std::move(handlers);
  httplib::Server& server = impl_->server;
  // The library's default, SO_REUSEPORT, would let a second service share
  // the port; SO_REUSEADDR only lets a restart bind past connections still in
  // TIME_WAIT.
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Idle keep-alive connections close after one second, reads time out after five, and request
  // bodies are capped at 64 KiB.
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(5);
  server.set_payload_max_length(64 * 1024);
  // The pointer stays valid for the server's life because Impl lives on the heap and the handlers
  // are moved in before it is taken.
  const HttpHandlers* routes = &impl_->handlers;
  // The pattern matches every path, so all GET routing, 404 included, is done by route.
  server.Get(".*", [routes](const httplib::Request& request, httplib::Response& response) {
    HttpResponse answer = route(*routes, request.target);
    response.status = answer.status;
    response.set_content(answer.body, answer.contentType.c_str());
  });
  const auto not_allowed = [](const httplib::Request&, httplib::Response& response) {
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    response.set_content("only GET and HEAD are served\n", "text/plain; charset=utf-8");
  };
  server.Post(".*", not_allowed);
  server.Put(".*", not_allowed);
  server.Delete(".*", not_allowed);
  server.Patch(".*", not_allowed);
  server.Options(".*", not_allowed);
}

HttpServer::~HttpServer() { Stop(); }

result::Result<void> HttpServer::Start(const std::string& address) {
  result::Result<ListenAddress> parsed = ParseListenAddress(address);
  if (!parsed) return parsed.error();
  // Bound once by hand for the reason of a failure, which the library does
  // not give.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port_text = std::to_string(parsed->port);
  // The probe below tries only the first address that getaddrinfo returns.
  if (int rc = getaddrinfo(parsed->host.c_str(), port_text.c_str(), &hints, &found); rc != 0) {
    return result::Error(fmt::format("cannot listen on {}: {}", address, gai_strerror(rc)));
  }
  const int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  int reason = 0;
  if (fd < 0) {
    reason = errno;
  } else {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The probe socket is closed at once; it exists only to capture errno from socket, bind or
    // listen.
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 1) != 0) reason = errno;
    close(fd);
  }
  freeaddrinfo(found);
  if (reason != 0) return result::Error(fmt::format("cannot listen on {}: {}", address, std::strerror(reason)));

  // With port 0 the library picks the port, and its return value is kept so port() reports the
  // real one.
  if (parsed->port == 0) {
    impl_->port = impl_->server.bind_to_any_port(parsed->host);
    if (impl_->port <= 0) return result::Error(fmt::format("cannot listen on {}", address));
  } else {
    if (!impl_->server.bind_to_port(parsed->host, parsed->port)) {
      return result::Error(fmt::format("cannot listen on {}: {}", address, std::strerror(errno)));
    }
    impl_->port = parsed->port;
  }
  // listen_after_bind blocks in the new thread until Stop calls server.stop().
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return {};
}

void HttpServer::Stop() {
  impl_->server.stop();
  // The joinable check lets Stop run when Start never started the thread, and again from the
  // destructor after an explicit call.
  if (impl_->thread.joinable()) impl_->thread.join();
}

int HttpServer::port() const { return impl_->port; }

}  // namespace exporter
