#include "deskhand-mcp/http.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "deskhand-mcp/dispatch.h"
#include "deskhand-mcp/json_rpc.h"

namespace mcp {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Response = http::response<http::string_body>;

constexpr const char* kEndpoint = "/mcp";
// The versions whose transport this is; a client that asks for an older one is offered the newest.
constexpr std::string_view kNewest = "2025-06-18";
constexpr std::string_view kBatching = "2025-03-26";  // the one version whose POST may carry a batch
// A response the client does not take within this long is dropped with its connection.
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// After a refusal the rest of the request is read and thrown away for this long, at most this much, so
// that the client sees the status rather than a reset connection.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr std::size_t kDrainBytes = 4 * 1024 * 1024;
// An unknown session id and the refusals of the transport, as JSON-RPC errors without an id.
constexpr int kSessionNotFound = -32001;

std::string text(beast::string_view view) { return std::string(view.data(), view.size()); }

std::string lower(std::string_view value) {
  std::string out(value);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

// The media types of a header such as Accept, without parameters, lower-cased.
std::vector<std::string> mediaTypes(std::string_view header) {
  std::vector<std::string> types;
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    types.push_back(lower(trim(item.substr(0, item.find(';')))));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
  }
  return types;
}

struct HttpSession {
  std::string id;
  std::shared_ptr<Session> state;
  std::string version;
  Clock::time_point lastUsed;
};

struct ChildWatch {
  pid_t pid = -1;
  Clock::time_point started;
  std::optional<asio::posix::stream_descriptor> out, err;
};

struct HttpServer {
  HttpServer(asio::io_context& context, const ServerOptions& serverOptions, const HttpOptions& httpOptions)
      : io(context), dispatcher(serverOptions), options(httpOptions), acceptor(context) {
    dispatcher.versions = {kNewest, kBatching};
    dispatcher.maxQueued = options.maxQueuedCalls;
  }
  asio::io_context& io;
  Dispatcher dispatcher;
  const HttpOptions& options;
  tcp::acceptor acceptor;
  asio::steady_timer acceptRetry{io};
  asio::steady_timer due{io};
  asio::steady_timer sweep{io};
  std::optional<asio::posix::stream_descriptor> signals;
  signalfd_siginfo signalInfo{};
  ChildWatch watch;
  std::map<std::string, HttpSession> sessions;
  // Shared with the connections, which may outlive this record in handlers the context drops at exit.
  std::shared_ptr<std::size_t> connections = std::make_shared<std::size_t>(0);
  int exitStatus = 0;
};

struct Connection {
  Connection(HttpServer& httpServer, tcp::socket accepted)
      : server(httpServer), socket(std::move(accepted)), deadline(socket.get_executor()), count(server.connections) {
    ++*count;
  }
  ~Connection() { --*count; }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  HttpServer& server;
  tcp::socket socket;
  asio::steady_timer deadline;
  bool timedOut = false;
  bool closed = false;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  std::shared_ptr<Exchange> waitingFor;  // the exchange whose replies this connection owes its client
  std::shared_ptr<std::size_t> count;
};
using ConnectionPtr = std::shared_ptr<Connection>;

void readRequest(const ConnectionPtr& conn);
void pump(HttpServer& server);

// --- the connection's time bound and its end

template <typename Duration>
void armDeadline(const ConnectionPtr& conn, Duration duration) {
  conn->deadline.expires_after(duration);
  conn->deadline.async_wait([weak = std::weak_ptr<Connection>(conn)](beast::error_code ec) {
    auto conn = weak.lock();
    if (ec || !conn) return;
    conn->timedOut = true;
    beast::error_code ignored;
    conn->socket.cancel(ignored);
  });
}

void closeConnection(const ConnectionPtr& conn) {
  conn->closed = true;
  conn->deadline.cancel();
  beast::error_code ignored;
  conn->socket.shutdown(tcp::socket::shutdown_both, ignored);
  conn->socket.close(ignored);
}

// Reads and drops what the client still sends, so that closing does not reset the connection before the
// client has read the refusal.
void drainThenClose(const ConnectionPtr& conn, std::size_t drained = 0) {
  if (drained == 0) {
    beast::error_code ignored;
    conn->socket.shutdown(tcp::socket::shutdown_send, ignored);
    armDeadline(conn, kDrainTime);
  }
  conn->buffer.clear();
  conn->socket.async_read_some(conn->buffer.prepare(65536), [conn, drained](beast::error_code ec, std::size_t got) {
    if (ec || drained + got > kDrainBytes) return closeConnection(conn);
    drainThenClose(conn, drained + got);
  });
}

// --- responses

Response respondWith(http::status status, const std::string& contentType, std::string body) {
  Response response{status, 11};
  response.set(http::field::server, "deskhand-mcp");
  if (!contentType.empty()) response.set(http::field::content_type, contentType);
  response.set(http::field::cache_control, "no-store");
  response.body() = std::move(body);
  return response;
}

// A refusal: the status, and a JSON-RPC error without an id that says why (clients show the body).
Response refusal(http::status status, const std::string& why) {
  int code = status == http::status::not_found ? kSessionNotFound : kInvalidRequest;
  return respondWith(status, "application/json", serializeLine(errorMessage(nullptr, code, why)));
}

void send(const ConnectionPtr& conn, Response response, bool keepAlive) {
  if (conn->closed) return;
  response.keep_alive(keepAlive);
  response.prepare_payload();
  // A 204 carries no length at all.
  if (response.result() == http::status::no_content) response.erase(http::field::content_length);
  auto held = std::make_shared<Response>(std::move(response));
  armDeadline(conn, kWriteTimeout);
  http::async_write(conn->socket, *held, [conn, held](beast::error_code ec, std::size_t) {
    if (ec) return closeConnection(conn);
    if (!held->keep_alive()) return drainThenClose(conn);
    readRequest(conn);
  });
}

void refuse(const ConnectionPtr& conn, http::status status, const std::string& why) {
  send(conn, refusal(status, why), false);
}

// --- checks

bool authorized(const http::request<http::string_body>& request, const std::string& token) {
  auto header = request.find(http::field::authorization);
  if (header == request.end()) return false;
  std::string value = text(header->value());
  constexpr std::string_view scheme = "bearer ";
  if (value.size() < scheme.size() || lower(std::string_view(value).substr(0, scheme.size())) != scheme) return false;
  return sameSecret(value.substr(scheme.size()), token);
}

std::string newSessionId() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string id;
  for (unsigned char byte : bytes) id += fmt::format("{:02x}", byte);
  return id;
}

struct Accepts {
  bool json = false;
  bool events = false;
};

Accepts accepted(const http::request<http::string_body>& request) {
  auto header = request.find(http::field::accept);
  if (header == request.end()) return {true, true};
  Accepts accepts;
  for (const std::string& type : mediaTypes(text(header->value()))) {
    accepts.json = accepts.json || type == "application/json" || type == "application/*" || type == "*/*";
    accepts.events = accepts.events || type == "text/event-stream" || type == "text/*" || type == "*/*";
  }
  return accepts;
}

std::optional<std::string> headerValue(const http::request<http::string_body>& request, std::string_view name) {
  auto header = request.find(beast::string_view(name.data(), name.size()));
  if (header == request.end()) return std::nullopt;
  return text(header->value());
}

// What every request must pass before its body is read, in this order: its Origin, its token, the path,
// the method, the protocol version and the session. A refusal runs nothing.
std::optional<Response> checkHeader(HttpServer& server, const http::request<http::string_body>& request) {
  if (auto origin = headerValue(request, "Origin"); origin && !originAllowed(*origin, server.options.allowedOrigins))
    return refusal(http::status::forbidden, fmt::format("Origin {} is not allowed", *origin));
  if (server.options.token && !authorized(request, *server.options.token)) {
    Response response =
        refusal(http::status::unauthorized, "a valid bearer token is required (Authorization: Bearer ...)");
    response.set(http::field::www_authenticate, "Bearer realm=\"deskhand-mcp\"");
    return response;
  }
  std::string_view target(request.target().data(), request.target().size());
  if (target.substr(0, target.find('?')) != kEndpoint)
    return refusal(http::status::not_found, fmt::format("the MCP endpoint is {}", kEndpoint));
  const http::verb method = request.method();
  if (method != http::verb::post && method != http::verb::delete_) {
    // There is nothing to send a client unasked, so there is no stream to open with GET.
    Response response = refusal(http::status::method_not_allowed, "the endpoint takes POST and DELETE");
    response.set(http::field::allow, "POST, DELETE");
    return response;
  }
  std::optional<std::string> version = headerValue(request, "MCP-Protocol-Version");
  if (version && *version != kNewest && *version != kBatching)
    return refusal(
        http::status::bad_request,
        fmt::format("unsupported MCP-Protocol-Version {}; this server speaks {} and {}", *version, kNewest, kBatching));
  std::optional<std::string> sessionId = headerValue(request, "Mcp-Session-Id");
  if (sessionId) {
    auto session = server.sessions.find(*sessionId);
    if (session == server.sessions.end())
      return refusal(http::status::not_found, "no such session (it ended or expired): initialize a new one");
    if (version && *version != session->second.version)
      return refusal(http::status::bad_request,
                     fmt::format("MCP-Protocol-Version {} is not the session's {}", *version, session->second.version));
  } else if (method == http::verb::delete_) {
    return refusal(http::status::bad_request, "Mcp-Session-Id is required");
  }
  if (method == http::verb::post) {
    auto type = request.find(http::field::content_type);
    std::vector<std::string> types =
        type == request.end() ? std::vector<std::string>{} : mediaTypes(text(type->value()));
    if (types.size() != 1 || types.front() != "application/json")
      return refusal(http::status::unsupported_media_type, "the body must be application/json");
    Accepts accepts = accepted(request);
    if (!accepts.json && !accepts.events)
      return refusal(http::status::not_acceptable, "Accept must list application/json or text/event-stream");
  }
  return std::nullopt;
}

// --- answering a POST

Response answer(const json& message, bool events) {
  if (!events) return respondWith(http::status::ok, "application/json", serializeLine(message));
  // One event with the reply, then the stream ends: this server sends nothing else on it.
  return respondWith(http::status::ok, "text/event-stream", "event: message\ndata: " + serializeLine(message) + "\n");
}

// While a POST waits for its calls, a client that closes its connection has gone: its calls are stopped as
// if it had cancelled them. Bytes that arrive instead (a next request) stay for the next read.
void watchForHangup(const ConnectionPtr& conn) {
  conn->socket.async_wait(tcp::socket::wait_read, [conn](beast::error_code ec) {
    if (ec || conn->closed || !conn->waitingFor) return;
    char byte;
    ssize_t got = recv(conn->socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR))) return;
    log("the client went away before its answer: its calls are stopped");
    std::shared_ptr<Exchange> exchange = std::move(conn->waitingFor);
    closeConnection(conn);
    cancelExchange(conn->server.dispatcher, exchange.get());
    pump(conn->server);
  });
}

bool isInitialize(const json& message) {
  return message.is_object() && message.contains("method") && message["method"] == "initialize";
}

void handlePost(const ConnectionPtr& conn, http::request<http::string_body> request) {
  HttpServer& server = conn->server;
  const bool keepAlive = request.keep_alive();
  const bool events = !accepted(request).json;
  json message;
  if (std::optional<json> problem = parseMessage(request.body(), message))
    return send(conn, respondWith(http::status::bad_request, "application/json", serializeLine(*problem)), false);

  std::optional<std::string> sessionId = headerValue(request, "Mcp-Session-Id");
  const bool initializing = isInitialize(message);
  bool anyInitialize = initializing;
  if (message.is_array())
    for (const json& member : message) anyInitialize = anyInitialize || isInitialize(member);

  std::shared_ptr<Session> state;
  std::string version;
  if (!sessionId) {
    if (!initializing || !message.contains("id"))
      return refuse(conn, http::status::bad_request, "Mcp-Session-Id is required: a session starts with initialize");
    if (server.sessions.size() >= server.options.maxSessions) {
      Response response = refusal(http::status::service_unavailable,
                                  fmt::format("{} sessions are open, the most this server keeps; end one with DELETE "
                                              "or wait for one to expire",
                                              server.sessions.size()));
      response.set(http::field::retry_after, "10");
      return send(conn, std::move(response), false);
    }
    state = std::make_shared<Session>();
  } else {
    auto found = server.sessions.find(*sessionId);
    if (found == server.sessions.end())
      return refuse(conn, http::status::not_found, "no such session (it ended or expired): initialize a new one");
    HttpSession& session = found->second;
    if (anyInitialize)
      return refuse(conn, http::status::bad_request,
                    "the session is initialized already; start a new one without Mcp-Session-Id");
    if (message.is_array() && session.version != kBatching)
      return refuse(conn, http::status::bad_request,
                    fmt::format("a POST carries one message in protocol version {}, not a batch", session.version));
    if (message.is_array() && message.empty())
      return refuse(conn, http::status::bad_request, "Invalid Request: empty batch");
    if (!message.is_array() && classifyMessage(message).kind == Incoming::Kind::Invalid)
      return refuse(conn, http::status::bad_request, "Invalid Request: " + classifyMessage(message).problem);
    session.lastUsed = Clock::now();
    state = session.state;
  }

  auto exchange = std::make_shared<Exchange>();
  exchange->batch = message.is_array();
  exchange->deliver = [weak = std::weak_ptr<Connection>(conn), keepAlive, events, state,
                       initializing](std::optional<json> reply) {
    auto conn = weak.lock();
    if (!conn || conn->closed) return;
    conn->waitingFor.reset();
    beast::error_code ignored;
    conn->socket.cancel(ignored);  // the hang-up watch
    HttpServer& server = conn->server;
    for (auto& [id, session] : server.sessions)
      if (session.state == state) session.lastUsed = Clock::now();
    if (!reply) return send(conn, respondWith(http::status::accepted, "", ""), keepAlive);
    Response response = answer(*reply, events);
    if (initializing && reply->contains("result")) {
      HttpSession session{newSessionId(), state, (*reply)["result"].value("protocolVersion", std::string(kNewest)),
                          Clock::now()};
      response.set("Mcp-Session-Id", session.id);
      log(fmt::format("session {}... started ({} open)", session.id.substr(0, 8), server.sessions.size() + 1));
      server.sessions.emplace(session.id, std::move(session));
    }
    send(conn, std::move(response), keepAlive);
  };
  conn->waitingFor = exchange;
  if (message.is_array()) {
    for (const json& member : message) handleMessage(server.dispatcher, state, member, exchange);
  } else {
    handleMessage(server.dispatcher, state, message, exchange);
  }
  sealExchange(*exchange);
  if (conn->waitingFor) watchForHangup(conn);
  pump(server);
}

void handleDelete(const ConnectionPtr& conn, const http::request<http::string_body>& request) {
  HttpServer& server = conn->server;
  auto session = server.sessions.find(*headerValue(request, "Mcp-Session-Id"));
  if (session == server.sessions.end()) return refuse(conn, http::status::not_found, "no such session");
  cancelSession(server.dispatcher, session->second.state.get());
  log(fmt::format("session {}... ended by its client", session->first.substr(0, 8)));
  server.sessions.erase(session);
  pump(server);
  send(conn, respondWith(http::status::no_content, "", ""), request.keep_alive());
}

// --- reading requests

// A read that failed: a clear status where the client can still read one, else the connection just ends.
void readFailed(const ConnectionPtr& conn, beast::error_code ec) {
  if (conn->timedOut) {
    // A client that sent part of a request and then too little gets 408; an idle kept-alive one just ends.
    if (conn->parser && conn->parser->got_some()) {
      conn->timedOut = false;
      return refuse(conn, http::status::request_timeout, "the request did not arrive in time");
    }
    return closeConnection(conn);
  }
  if (ec == http::error::header_limit)
    return refuse(conn, http::status::request_header_fields_too_large,
                  fmt::format("the header is larger than {} bytes", conn->server.options.maxHeaderBytes));
  if (ec == http::error::body_limit)
    return refuse(conn, http::status::payload_too_large,
                  fmt::format("the body is larger than {} bytes", conn->server.options.maxBodyBytes));
  if (ec.category() == http::make_error_code(http::error::bad_method).category() && ec != http::error::end_of_stream &&
      ec != http::error::partial_message)
    return refuse(conn, http::status::bad_request, fmt::format("malformed HTTP request: {}", ec.message()));
  closeConnection(conn);
}

void onBody(const ConnectionPtr& conn, beast::error_code ec) {
  if (ec) return readFailed(conn, ec);
  conn->deadline.cancel();
  http::request<http::string_body> request = conn->parser->release();
  if (request.method() == http::verb::delete_) return handleDelete(conn, request);
  handlePost(conn, std::move(request));
}

void onHeader(const ConnectionPtr& conn, beast::error_code ec) {
  if (ec) return readFailed(conn, ec);
  const http::request<http::string_body>& request = conn->parser->get();
  if (std::optional<Response> refused = checkHeader(conn->server, request))
    return send(conn, std::move(*refused), false);
  auto readBody = [conn] {
    http::async_read(conn->socket, conn->buffer, *conn->parser,
                     [conn](beast::error_code ec, std::size_t) { onBody(conn, ec); });
  };
  auto expect = request.find(http::field::expect);
  if (expect == request.end() || !beast::iequals(expect->value(), "100-continue")) return readBody();
  auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
  http::async_write(conn->socket, *interim, [conn, interim, readBody](beast::error_code ec, std::size_t) {
    if (ec) return readFailed(conn, ec);
    readBody();
  });
}

void readRequest(const ConnectionPtr& conn) {
  if (conn->closed) return;
  conn->parser.emplace();
  conn->parser->header_limit(static_cast<std::uint32_t>(conn->server.options.maxHeaderBytes));
  conn->parser->body_limit(conn->server.options.maxBodyBytes);
  conn->timedOut = false;
  armDeadline(conn, std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(conn->server.options.readTimeoutSeconds)));
  http::async_read_header(conn->socket, conn->buffer, *conn->parser,
                          [conn](beast::error_code ec, std::size_t) { onHeader(conn, ec); });
}

void accept(HttpServer& server) {
  server.acceptor.async_accept([&server](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, most likely: try again shortly rather than spin.
      log(fmt::format("accept failed: {}", ec.message()));
      server.acceptRetry.expires_after(std::chrono::milliseconds(200));
      server.acceptRetry.async_wait([&server](beast::error_code waitError) {
        if (!waitError) accept(server);
      });
      return;
    }
    auto conn = std::make_shared<Connection>(server, std::move(socket));
    if (*server.connections > server.options.maxConnections) {
      Response response =
          refusal(http::status::service_unavailable,
                  fmt::format("{} connections are open, the most this server takes", server.options.maxConnections));
      response.set(http::field::retry_after, "1");
      send(conn, std::move(response), false);
    } else {
      readRequest(conn);
    }
    accept(server);
  });
}

// --- the running command, its bound and the sessions' expiry

void armChildWatch(HttpServer& server);

void waitOnChild(HttpServer& server, bool out) {
  std::optional<asio::posix::stream_descriptor>& descriptor = out ? server.watch.out : server.watch.err;
  const pid_t pid = server.watch.pid;
  descriptor->async_wait(asio::posix::stream_descriptor::wait_read, [&server, out, pid](beast::error_code ec) {
    if (ec) return;
    pump(server);
    if (server.watch.pid != pid || !server.dispatcher.running) return;
    const UniqueFd& fd = out ? server.dispatcher.running->child.out : server.dispatcher.running->child.err;
    std::optional<asio::posix::stream_descriptor>& descriptor = out ? server.watch.out : server.watch.err;
    if (fd && descriptor)
      waitOnChild(server, out);
    else
      descriptor.reset();
  });
}

void armChildWatch(HttpServer& server) {
  const std::optional<Running>& running = server.dispatcher.running;
  const pid_t pid = running ? running->child.pid : -1;
  const Clock::time_point started = running ? running->started : Clock::time_point();
  if (pid == server.watch.pid && started == server.watch.started) return;
  server.watch.out.reset();
  server.watch.err.reset();
  server.watch.pid = pid;
  server.watch.started = started;
  if (!running) return;
  // Copies of the descriptors, so that the child's own stay its to close.
  if (running->child.out) {
    server.watch.out.emplace(server.io, fcntl(running->child.out.fd, F_DUPFD_CLOEXEC, 0));
    waitOnChild(server, true);
  }
  if (running->child.err) {
    server.watch.err.emplace(server.io, fcntl(running->child.err.fd, F_DUPFD_CLOEXEC, 0));
    waitOnChild(server, false);
  }
}

void pump(HttpServer& server) {
  serviceRunning(server.dispatcher);
  startNextCall(server.dispatcher);
  armChildWatch(server);
  int ms = msUntilDue(server.dispatcher);
  if (ms < 0) {
    server.due.cancel();
    return;
  }
  server.due.expires_after(std::chrono::milliseconds(ms));
  server.due.async_wait([&server](beast::error_code ec) {
    if (!ec) pump(server);
  });
}

void sweepSessions(HttpServer& server) {
  const auto idle = std::chrono::duration<double>(server.options.sessionIdleSeconds);
  const Clock::time_point now = Clock::now();
  for (auto it = server.sessions.begin(); it != server.sessions.end();) {
    if (now - it->second.lastUsed > idle && !sessionBusy(server.dispatcher, it->second.state.get())) {
      log(fmt::format("session {}... expired after {:g} s unused", it->first.substr(0, 8),
                      server.options.sessionIdleSeconds));
      it = server.sessions.erase(it);
    } else {
      ++it;
    }
  }
  server.sweep.expires_after(std::chrono::seconds(1));
  server.sweep.async_wait([&server](beast::error_code ec) {
    if (!ec) sweepSessions(server);
  });
}

void readSignals(HttpServer& server) {
  server.signals->async_read_some(asio::buffer(&server.signalInfo, sizeof server.signalInfo),
                                  [&server](beast::error_code ec, std::size_t got) {
                                    if (ec) return;
                                    if (got == sizeof server.signalInfo && server.signalInfo.ssi_signo != SIGCHLD) {
                                      stopForExit(server.dispatcher);
                                      server.exitStatus = 128 + static_cast<int>(server.signalInfo.ssi_signo);
                                      server.io.stop();
                                      return;
                                    }
                                    pump(server);
                                    readSignals(server);
                                  });
}

std::string describe(const tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  return endpoint.address().is_v6() ? fmt::format("[{}]:{}", address, endpoint.port())
                                    : fmt::format("{}:{}", address, endpoint.port());
}

}  // namespace

bool parseListenAddress(const std::string& value, HttpOptions& options) {
  std::size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size() || value.size() - colon > 6) return false;
  std::string host = value.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;
  }
  unsigned port = 0;
  for (char c : value.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return false;
  options.host = host;
  options.port = static_cast<unsigned short>(port);
  return true;
}

std::optional<std::string> readTokenFile(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = fmt::format("cannot read {}: {}", path, std::strerror(errno));
    return std::nullopt;
  }
  UniqueFd file(fd);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = fmt::format("{} is not a regular file", path);
    return std::nullopt;
  }
  if (info.st_mode & (S_IRWXG | S_IRWXO)) {
    error = fmt::format("{} may be read or changed by its group or others: chmod 600 it", path);
    return std::nullopt;
  }
  std::string token;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0 && token.size() < 65536;)
    token.append(buffer, static_cast<std::size_t>(got));
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return token;
}

bool sameSecret(const std::string& given, const std::string& expected) {
  // Every byte of the expected secret is compared whatever the given one holds; only the lengths' equality
  // decides apart from that.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(expected[i]);
    const unsigned char b = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned>(a ^ b);
  }
  return difference == 0;
}

bool originAllowed(const std::string& origin, const std::vector<std::string>& allowed) {
  const std::string asked = lower(origin);
  for (const std::string& entry : allowed) {
    std::string_view trimmed = entry;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    if (asked == lower(trimmed)) return true;
  }
  std::string_view rest = asked;
  if (rest.substr(0, 7) == "http://")
    rest.remove_prefix(7);
  else if (rest.substr(0, 8) == "https://")
    rest.remove_prefix(8);
  else
    return false;
  std::string_view host = rest;
  if (host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(0, close + 1);
    rest.remove_prefix(close + 1);
  } else {
    std::size_t colon = host.find(':');
    host = host.substr(0, colon);
    rest.remove_prefix(host.size());
  }
  // What may follow the host: nothing, or a port.
  if (!rest.empty() && (rest.front() != ':' || rest.size() < 2 ||
                        rest.substr(1).find_first_not_of("0123456789") != std::string_view::npos))
    return false;
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

int runHttpServer(const ServerOptions& options, const HttpOptions& httpOptions) {
  sigset_t mask;
  sigemptyset(&mask);
  for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&mask, signal);
  if (sigprocmask(SIG_BLOCK, &mask, nullptr) != 0) return 1;
  int signalFd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signalFd < 0) {
    log(fmt::format("cannot read signals: {}", std::strerror(errno)));
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);

  asio::io_context io;
  HttpServer server(io, options, httpOptions);
  server.signals.emplace(io, signalFd);
  if (server.dispatcher.temp.path.empty()) {
    log(fmt::format("cannot make a temporary directory: {}", std::strerror(errno)));
    return 1;
  }
  beast::error_code ec;
  tcp::resolver resolver(io);
  auto endpoints = resolver.resolve(httpOptions.host, std::to_string(httpOptions.port),
                                    tcp::resolver::numeric_service | tcp::resolver::passive, ec);
  if (ec || endpoints.empty()) {
    log(fmt::format("cannot resolve {}: {}", httpOptions.host, ec.message()));
    return 1;
  }
  const tcp::endpoint endpoint = endpoints.begin()->endpoint();
  if (!endpoint.address().is_loopback() && !httpOptions.token) {
    log(fmt::format("{} is not a loopback address: give a bearer token with --token-file or {} to serve on it",
                    describe(endpoint), kTokenVariable));
    return 2;
  }
  server.acceptor.open(endpoint.protocol(), ec);
  if (!ec) server.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) server.acceptor.bind(endpoint, ec);
  if (!ec) server.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    log(fmt::format("cannot listen on {}: {}", describe(endpoint), ec.message()));
    return 1;
  }
  log(fmt::format("listening on http://{}{}", describe(server.acceptor.local_endpoint()), kEndpoint));
  accept(server);
  sweepSessions(server);
  readSignals(server);
  io.run();
  stopForExit(server.dispatcher);
  return server.exitStatus;
}

}  // namespace mcp
