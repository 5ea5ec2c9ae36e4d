// deskhand-mcp --http over real loopback sockets against the simulated desktop: a session's life, what
// the transport refuses before anything runs (token, Origin, session, version, sizes, malformed HTTP),
// slow senders and more connections than it takes, the sessions and queue it bounds, and a client that
// goes away mid-call, whose call is stopped as if cancelled. Responses are parsed with Beast's parser.
#include "deskhand-mcp/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deskhand-mcp/dispatch.h"
#include "tests/mcp/mcp_support.h"

namespace {

namespace http = boost::beast::http;
using mcp_support::HttpServerProcess;
using mcp_support::request;
using mcp_support::toolCall;
using nlohmann::json;

constexpr const char* kToken = "s3cret-token-for-the-tests-0123456789";

struct Socket {
  int fd = -1;
  explicit Socket(int port) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~Socket() {
    if (fd >= 0) close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  bool sendAll(const std::string& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t put = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) return false;
      sent += static_cast<std::size_t>(put);
    }
    return true;
  }
};

using Reply = mcp_support::HttpAnswer;

// The next response on the socket, or nothing when the connection ends first or none comes in a minute.
std::optional<Reply> readReply(const Socket& socket) {
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  parser.body_limit(64 * 1024 * 1024);
  std::string pending;
  boost::beast::error_code ec;
  while (true) {
    if (!pending.empty()) {
      std::size_t used = parser.put(boost::asio::buffer(pending), ec);
      pending.erase(0, used);
      if (parser.is_done()) break;
      if (ec && ec != http::error::need_more) return std::nullopt;
      if (used > 0 && !pending.empty()) continue;
    }
    pollfd fd{socket.fd, POLLIN, 0};
    if (poll(&fd, 1, 60'000) <= 0) return std::nullopt;
    char buffer[65536];
    ssize_t got = recv(socket.fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      parser.put_eof(ec);
      if (parser.is_done()) break;
      return std::nullopt;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  Reply reply;
  const auto& message = parser.get();
  reply.status = static_cast<int>(message.result_int());
  for (const auto& field : message) {
    std::string name(field.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = std::string(field.value());
  }
  reply.body = message.body();
  return reply;
}

// True when the server ends the connection (end of file or reset) within a minute.
bool closedByServer(const Socket& socket) {
  char buffer[4096];
  while (true) {
    pollfd fd{socket.fd, POLLIN, 0};
    if (poll(&fd, 1, 60'000) <= 0) return false;
    if (recv(socket.fd, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

std::string rawPost(const std::string& body, const std::map<std::string, std::string>& headers,
                    const std::string& target = "/mcp") {
  std::string text = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::map<std::string, std::string> standardHeaders(const std::string& session = "",
                                                   const std::optional<std::string>& token = std::nullopt) {
  std::map<std::string, std::string> headers{{"Content-Type", "application/json"},
                                             {"Accept", "application/json, text/event-stream"}};
  if (!session.empty()) headers["Mcp-Session-Id"] = session;
  if (token) headers["Authorization"] = "Bearer " + *token;
  return headers;
}

std::optional<Reply> roundTrip(int port, const std::string& raw) {
  Socket socket(port);
  if (socket.fd < 0 || !socket.sendAll(raw)) return std::nullopt;
  return readReply(socket);
}

std::optional<Reply> post(int port, const json& body, const std::string& session = "",
                          const std::optional<std::string>& token = std::nullopt) {
  return roundTrip(port, rawPost(body.dump(), standardHeaders(session, token)));
}

json initializeRequest(const std::string& version = "2025-06-18") {
  return request(0, "initialize",
                 {{"protocolVersion", version},
                  {"capabilities", json::object()},
                  {"clientInfo", {{"name", "http-test"}, {"version", "1"}}}});
}

// A new session's id, or "" when initialize failed.
std::string startSession(int port, const std::optional<std::string>& token = std::nullopt,
                         const std::string& version = "2025-06-18") {
  auto reply = post(port, initializeRequest(version), "", token);
  if (!reply || reply->status != 200) return "";
  return reply->header("mcp-session-id");
}

TEST(McpHttpHelpers, ListenAddressesOriginsAndSecretComparison) {
  struct AddressCase {
    std::string text;
    bool valid;
    std::string host;
    unsigned short port;
  };
  for (const AddressCase& c : std::vector<AddressCase>{{"127.0.0.1:8765", true, "127.0.0.1", 8765},
                                                       {"localhost:0", true, "localhost", 0},
                                                       {"[::1]:80", true, "::1", 80},
                                                       {"::1:80", false, "", 0},
                                                       {"127.0.0.1", false, "", 0},
                                                       {"127.0.0.1:65536", false, "", 0},
                                                       {"127.0.0.1:8x", false, "", 0},
                                                       {":80", false, "", 0}}) {
    mcp::HttpOptions options;
    EXPECT_EQ(mcp::parseListenAddress(c.text, options), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(options.host, c.host) << c.text;
      EXPECT_EQ(options.port, c.port) << c.text;
    }
  }
  struct OriginCase {
    std::string origin;
    bool allowed;
  };
  const std::vector<std::string> extra = {"https://app.example.org"};
  for (const OriginCase& c : std::vector<OriginCase>{{"http://localhost", true},
                                                     {"http://localhost:3000", true},
                                                     {"https://127.0.0.1:8443", true},
                                                     {"http://[::1]:8080", true},
                                                     {"HTTP://LOCALHOST:3000", true},
                                                     {"https://app.example.org", true},
                                                     {"https://app.example.org.evil.com", false},
                                                     {"http://localhost.evil.com", false},
                                                     {"http://127.0.0.1.nip.io", false},
                                                     {"http://localhost:3000@evil.com", false},
                                                     {"http://evil.com", false},
                                                     {"null", false},
                                                     {"file://", false},
                                                     {"", false}}) {
    EXPECT_EQ(mcp::originAllowed(c.origin, extra), c.allowed) << c.origin;
  }
  EXPECT_TRUE(mcp::sameSecret(kToken, kToken));
  for (const std::string& other : {std::string(), std::string(kToken).substr(0, 10), std::string(kToken) + "x",
                                   std::string(kToken).replace(5, 1, "X")})
    EXPECT_FALSE(mcp::sameSecret(other, kToken)) << other;
}

TEST(McpHttpTransport, ASessionInitializesListsCallsInBothContentTypesAndEnds) {
  HttpServerProcess server(testing_support::programPath("deskhand-mcp-sim"), {});
  ASSERT_NE(server.port, 0) << "the server named no port";

  auto init = post(server.port, initializeRequest());
  ASSERT_TRUE(init);
  ASSERT_EQ(init->status, 200) << init->body;
  EXPECT_EQ(init->header("content-type"), "application/json");
  const std::string session = init->header("mcp-session-id");
  EXPECT_EQ(session.size(), 32u);
  EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos) << session;
  EXPECT_EQ(init->message()["result"]["protocolVersion"], "2025-06-18");
  // An older client is offered the newest version this transport speaks.
  auto older = post(server.port, initializeRequest("2024-11-05"));
  ASSERT_TRUE(older);
  EXPECT_EQ(older->message()["result"]["protocolVersion"], "2025-06-18");
  EXPECT_NE(older->header("mcp-session-id"), session);

  auto initialized = post(server.port, mcp_support::notification("notifications/initialized"), session);
  ASSERT_TRUE(initialized);
  EXPECT_EQ(initialized->status, 202);
  EXPECT_TRUE(initialized->body.empty());

  auto tools = post(server.port, request(1, "tools/list"), session);
  ASSERT_TRUE(tools);
  ASSERT_EQ(tools->status, 200);
  EXPECT_FALSE(tools->message()["result"]["tools"].empty());

  // A client that takes only an event stream gets one event with the reply.
  std::map<std::string, std::string> eventHeaders = standardHeaders(session);
  eventHeaders["Accept"] = "text/event-stream";
  eventHeaders["MCP-Protocol-Version"] = "2025-06-18";
  auto click = roundTrip(server.port, rawPost(toolCall(2, "click", {{"x", 5}, {"y", 6}}).dump(), eventHeaders));
  ASSERT_TRUE(click);
  ASSERT_EQ(click->status, 200) << click->body;
  EXPECT_EQ(click->header("content-type"), "text/event-stream");
  const std::string prefix = "event: message\ndata: ";
  ASSERT_EQ(click->body.substr(0, prefix.size()), prefix) << click->body;
  json event = json::parse(click->body.substr(prefix.size()));
  EXPECT_EQ(event["id"], 2);
  EXPECT_EQ(event["result"]["isError"], false) << event.dump();

  // Two requests on one kept-alive connection.
  Socket kept(server.port);
  ASSERT_TRUE(kept.sendAll(rawPost(request(3, "ping").dump(), standardHeaders(session))));
  auto first = readReply(kept);
  ASSERT_TRUE(kept.sendAll(rawPost(request(4, "ping").dump(), standardHeaders(session))));
  auto second = readReply(kept);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->message()["id"], 3);
  EXPECT_EQ(second->message()["id"], 4);

  // No stream to open: GET is 405, naming what the endpoint takes.
  auto get = roundTrip(
      server.port,
      "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\nMcp-Session-Id: " + session + "\r\n\r\n");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->header("allow"), "POST, DELETE");

  const std::string remove = "DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nMcp-Session-Id: " + session + "\r\n\r\n";
  auto ended = roundTrip(server.port, remove);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 204);
  for (const std::string& raw : {remove, rawPost(request(5, "ping").dump(), standardHeaders(session))}) {
    auto gone = roundTrip(server.port, raw);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404) << raw;
    EXPECT_EQ(gone->message()["error"]["code"], -32001);
  }
}

// Each case is refused with its status and runs nothing; the server goes on serving after all of them.
TEST(McpHttpTransport, HostileRequestsAreRefusedWithAClearStatusAndRunNothing) {
  const std::string journal = testing_support::tempDir() + "/hostile-journal.jsonl";
  HttpServerProcess server(testing_support::programPath("deskhand-mcp-sim"),
                           {"--allow-origin", "https://app.example.org"},
                           {{"DESKHAND_MCP_TOKEN", kToken}, {"SIM_JOURNAL", journal}});
  ASSERT_NE(server.port, 0);
  ASSERT_EQ(startSession(server.port), "") << "initialize without the token was answered";
  const std::string session = startSession(server.port, kToken);
  const std::string oldSession = startSession(server.port, kToken, "2025-03-26");
  ASSERT_FALSE(session.empty());
  ASSERT_FALSE(oldSession.empty());

  const std::string click = toolCall(1, "click", {{"x", 5}, {"y", 6}}).dump();
  auto with = [&](std::map<std::string, std::string> changes) {
    std::map<std::string, std::string> headers = standardHeaders(session, kToken);
    for (const auto& [name, value] : changes) {
      if (value.empty())
        headers.erase(name);
      else
        headers[name] = value;
    }
    return headers;
  };
  struct Case {
    std::string name;
    std::string raw;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", rawPost(click, with({{"Authorization", ""}})), 401},
      {"wrong token", rawPost(click, with({{"Authorization", "Bearer " + std::string(kToken).replace(3, 1, "X")}})),
       401},
      {"a prefix of the token", rawPost(click, with({{"Authorization", "Bearer s3cret"}})), 401},
      {"the token in a query string",
       rawPost(click, with({{"Authorization", ""}}), std::string("/mcp?access_token=") + kToken), 401},
      {"the token as basic credentials", rawPost(click, with({{"Authorization", std::string("Basic ") + kToken}})),
       401},
      {"a foreign Origin", rawPost(click, with({{"Origin", "http://evil.example"}})), 403},
      {"a loopback-looking Origin", rawPost(click, with({{"Origin", "http://localhost.evil.example"}})), 403},
      {"the null Origin", rawPost(click, with({{"Origin", "null"}})), 403},
      {"an unknown session", rawPost(click, with({{"Mcp-Session-Id", std::string(32, 'a')}})), 404},
      {"no session", rawPost(click, with({{"Mcp-Session-Id", ""}})), 400},
      {"an unsupported protocol version", rawPost(click, with({{"MCP-Protocol-Version", "2024-11-05"}})), 400},
      {"another path", rawPost(click, with({}), "/other"), 404},
      {"PUT",
       "PUT /mcp HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + std::string(kToken) +
           "\r\nContent-Length: 2\r\n\r\n{}",
       405},
      {"a body that is not JSON by its type", rawPost(click, with({{"Content-Type", "text/plain"}})), 415},
      {"an Accept without JSON or events", rawPost(click, with({{"Accept", "text/html"}})), 406},
      {"a body that is not JSON", rawPost("{\"jsonrpc\":", with({})), 400},
      {"a batch in protocol version 2025-06-18", rawPost("[" + click + "]", with({})), 400},
      {"initialize again in a session", rawPost(initializeRequest().dump(), with({})), 400},
      {"a huge body", rawPost(std::string(2 * 1024 * 1024, ' ') + click, with({})), 413},
      {"a huge header", rawPost(click, with({{"X-Filler", std::string(32 * 1024, 'x')}})), 431},
      {"malformed HTTP", "GARBAGE\r\n\r\n", 400},
      {"a malformed length", "POST /mcp HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    auto reply = roundTrip(server.port, c.raw);
    ASSERT_TRUE(reply) << c.name << ": no response";
    EXPECT_EQ(reply->status, c.status) << c.name << ": " << reply->body;
    if (c.status == 401) {
      EXPECT_EQ(reply->header("www-authenticate"), "Bearer realm=\"deskhand-mcp\"") << c.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(journal) && std::filesystem::file_size(journal) > 0)
      << "a refused request ran a command";

  // What is let through: an allowed Origin, and a batch in the version that has them.
  auto allowed =
      roundTrip(server.port, rawPost(request(7, "ping").dump(), with({{"Origin", "https://app.example.org"}})));
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 200) << allowed->body;
  std::map<std::string, std::string> oldHeaders = standardHeaders(oldSession, kToken);
  auto batch =
      roundTrip(server.port, rawPost(json::array({request(8, "ping"), request(9, "tools/list")}).dump(), oldHeaders));
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->status, 200) << batch->body;
  ASSERT_TRUE(batch->message().is_array()) << batch->body;
  EXPECT_EQ(batch->message().size(), 2u);
  EXPECT_TRUE(server.running());
}

TEST(McpHttpTransport, SlowSendersAndMoreConnectionsThanItTakesAreRefusedAndServingGoesOn) {
  HttpServerProcess server(testing_support::programPath("deskhand-mcp-sim"), {"--read-timeout", "1"});
  ASSERT_NE(server.port, 0);
  const std::size_t limit = mcp::HttpOptions().maxConnections;
  // Half-open requests hold every connection the server takes.
  std::vector<std::unique_ptr<Socket>> halfOpen;
  for (std::size_t i = 0; i < limit; ++i) {
    halfOpen.push_back(std::make_unique<Socket>(server.port));
    ASSERT_GE(halfOpen.back()->fd, 0);
    ASSERT_TRUE(halfOpen.back()->sendAll("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-"));
  }
  // One more is told so at once, without waiting for the others.
  auto refused = roundTrip(server.port, rawPost(request(1, "ping").dump(), standardHeaders()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_FALSE(refused->header("retry-after").empty());
  // Each slow sender gets 408 when its time is up, and its connection ends.
  for (const auto& socket : halfOpen) {
    auto reply = readReply(*socket);
    ASSERT_TRUE(reply) << "a slow sender got no answer";
    EXPECT_EQ(reply->status, 408);
    EXPECT_TRUE(closedByServer(*socket));
  }
  // A connection that sends nothing at all just ends.
  Socket silent(server.port);
  EXPECT_TRUE(closedByServer(silent));
  halfOpen.clear();
  EXPECT_FALSE(startSession(server.port).empty()) << "the server stopped serving";
}

TEST(McpHttpTransport, SessionsAreBoundedAndOneEndedMakesRoomForTheNext) {
  struct Case {
    std::vector<std::string> args;
    std::size_t limit;
  };
  for (const Case& c : std::vector<Case>{
           {{}, mcp::HttpOptions().maxSessions}, {{"--max-sessions", "3"}, 3}, {{"--max-sessions", "40"}, 40}}) {
    SCOPED_TRACE(c.limit);
    HttpServerProcess server(testing_support::programPath("deskhand-mcp-sim"), c.args);
    ASSERT_NE(server.port, 0);
    std::vector<std::string> sessions;
    for (std::size_t i = 0; i < c.limit; ++i) {
      sessions.push_back(startSession(server.port));
      ASSERT_FALSE(sessions.back().empty()) << i;
    }
    auto full = post(server.port, initializeRequest());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->status, 503) << full->body;
    EXPECT_TRUE(full->header("mcp-session-id").empty());
    auto ended =
        roundTrip(server.port, "DELETE /mcp HTTP/1.1\r\nHost: x\r\nMcp-Session-Id: " + sessions.front() + "\r\n\r\n");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 204);
    EXPECT_FALSE(startSession(server.port).empty());
  }
}

TEST(McpHttpTransport, SessionsThatGoUnusedExpire) {
  HttpServerProcess server(testing_support::programPath("deskhand-mcp-sim"), {"--session-idle", "0.2"});
  ASSERT_NE(server.port, 0);
  const std::string session = startSession(server.port);
  ASSERT_FALSE(session.empty());
  // Any use would keep it: wait for the server to say it expired, then use it.
  bool expired = false;
  for (int i = 0; i < 600 && !expired; ++i) {
    std::ifstream log(server.log);
    expired = std::string(std::istreambuf_iterator<char>(log), {}).find("expired") != std::string::npos;
    if (!expired) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(expired);
  auto reply = post(server.port, request(1, "ping"), session);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 404);
}

TEST(McpHttpTransport, CallsQueueAcrossSessionsAndAClientThatGoesAwayHasItsCallStopped) {
  mcp_support::StandIn standIn = mcp_support::hangingStandIn("http-hang");
  HttpServerProcess server(standIn.server, {"--timeout", "600"});
  ASSERT_NE(server.port, 0);
  const std::string first = startSession(server.port);
  const std::string second = startSession(server.port);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());

  auto running = std::make_unique<Socket>(server.port);
  ASSERT_TRUE(running->sendAll(rawPost(toolCall(1, "click", {{"x", 1}, {"y", 2}}).dump(), standardHeaders(first))));
  ASSERT_TRUE(mcp_support::waitForHelpers(standIn, 1));
  // The other session's ping is answered while the desktop is busy.
  auto pong = post(server.port, request(2, "ping"), second);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->message()["id"], 2);

  // The queue fills up to its bound; the call past it is told the server is busy.
  const std::size_t limit = mcp::HttpOptions().maxQueuedCalls;
  std::vector<std::unique_ptr<Socket>> queued;
  for (std::size_t i = 0; i < limit; ++i) {
    queued.push_back(std::make_unique<Socket>(server.port));
    ASSERT_TRUE(queued.back()->sendAll(
        rawPost(toolCall(100 + int(i), "click", {{"x", 3}, {"y", 4}}).dump(), standardHeaders(second))));
  }
  // Each POST is read in turn: a ping on each connection's heels shows the calls before it were queued.
  auto busyPing = post(server.port, request(3, "ping"), second);
  ASSERT_TRUE(busyPing);
  auto busy = post(server.port, toolCall(4, "click", {{"x", 3}, {"y", 4}}), second);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 200);
  EXPECT_EQ(busy->message()["error"]["code"], mcp::kServerBusy) << busy->body;

  // A cancelled queued call is answered with nothing (202), and never runs.
  auto cancel = post(server.port, mcp_support::notification("notifications/cancelled", {{"requestId", 100}}), second);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->status, 202);
  auto dropped = readReply(*queued.front());
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->status, 202);
  EXPECT_TRUE(dropped->body.empty());
  // The rest go away with their clients: closing their connections drops them from the queue.
  queued.clear();

  // The running call's client goes away: its command is stopped with what it started.
  running.reset();
  ASSERT_TRUE(mcp_support::allGone(mcp_support::helpers(standIn))) << "the abandoned call kept running";
  // Nothing else ran, and the server goes on.
  auto after = post(server.port, request(5, "ping"), first);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->message()["id"], 5);
  EXPECT_EQ(mcp_support::helpers(standIn).size(), 1u) << "a call whose client had gone ran";
  EXPECT_TRUE(server.running());
}

// --max-queued-calls moves the queue's bound: with room for two waiting calls, the third is told at once.
TEST(McpHttpTransport, TheQueueBoundIsAnOption) {
  mcp_support::StandIn standIn = mcp_support::hangingStandIn("http-queue-option");
  HttpServerProcess server(standIn.server, {"--timeout", "600", "--max-queued-calls", "2"});
  ASSERT_NE(server.port, 0);
  const std::string session = startSession(server.port);
  ASSERT_FALSE(session.empty());
  std::vector<std::unique_ptr<Socket>> calls;
  for (int i = 0; i < 3; ++i) {
    calls.push_back(std::make_unique<Socket>(server.port));
    ASSERT_TRUE(calls.back()->sendAll(
        rawPost(toolCall(10 + i, "click", {{"x", 1}, {"y", 2}}).dump(), standardHeaders(session))));
    if (i == 0) {
      ASSERT_TRUE(mcp_support::waitForHelpers(standIn, 1));
    }
  }
  auto ping = post(server.port, request(1, "ping"), session);
  ASSERT_TRUE(ping);
  auto busy = post(server.port, toolCall(2, "click", {{"x", 3}, {"y", 4}}), session);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->message()["error"]["code"], mcp::kServerBusy) << busy->body;
  EXPECT_NE(busy->body.find("2 calls already wait"), std::string::npos) << busy->body;
  calls.clear();
  ASSERT_TRUE(mcp_support::allGone(mcp_support::helpers(standIn)));
}

TEST(McpHttpTransport, ItRefusesToStartWithoutWhatMakesItSafe) {
  const std::string open = testing_support::writeTempFile("open-token", std::string(kToken) + "\n");
  chmod(open.c_str(), 0644);
  const std::string shortToken = testing_support::writeTempFile("short-token", "abc\n");
  chmod(shortToken.c_str(), 0600);
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--http", "0.0.0.0:0"}, {}, "not a loopback address"},
      {{"--http", "127.0.0.1:0", "--token-file", open}, {}, "chmod 600"},
      {{"--http", "127.0.0.1:0", "--token-file", shortToken}, {}, "at least 16 characters"},
      {{"--http", "127.0.0.1:0"}, {{"DESKHAND_MCP_TOKEN", "short"}}, "at least 16 characters"},
      {{"--http", "127.0.0.1"}, {}, "HOST:PORT"},
      {{"--token-file", open}, {}, "go with --http"},
      {{"--max-sessions", "4"}, {}, "go with --http"},
      {{"--http", "127.0.0.1:0", "--max-sessions", "0"}, {}, "from 1 to 100000"},
      {{"--http", "127.0.0.1:0", "--max-queued-calls", "100001"}, {}, "from 1 to 100000"},
      {{"--http", "127.0.0.1:0", "--max-queued-calls", "2.5"}, {}, "from 1 to 100000"},
  };
  for (const Case& c : cases) {
    auto result = testing_support::runProgram("deskhand-mcp-sim", c.args, c.env);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
}

}  // namespace
