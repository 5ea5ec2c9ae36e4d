#include "deskhand-mcp/server.h"

#include <fmt/format.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "deskhand-mcp/dispatch.h"
#include "deskhand-mcp/json_rpc.h"

namespace mcp {

namespace {

// While this much of our output waits for the client, no more requests are read.
constexpr std::size_t kOutputBacklogLimit = 64 * 1024 * 1024;

struct Server {
  explicit Server(const ServerOptions& options) : dispatcher(options) {}
  Dispatcher dispatcher;
  LineSplitter splitter;
  bool inputEnded = false;
  std::deque<std::string> output;
  std::size_t outputOffset = 0;  // into output.front()
  std::size_t outputBytes = 0;
  bool outputBroken = false;
  // stdio is one connection, so one session.
  std::shared_ptr<Session> session = std::make_shared<Session>();
};

// --- sending

void send(Server& server, const json& message) {
  if (server.outputBroken) return;
  server.output.push_back(serializeLine(message));
  server.outputBytes += server.output.back().size();
}

std::shared_ptr<Exchange> lineExchange(Server& server, bool batch) {
  auto exchange = std::make_shared<Exchange>();
  exchange->batch = batch;
  exchange->deliver = [&server](std::optional<json> message) {
    if (message) send(server, *message);
  };
  return exchange;
}

// At most PIPE_BUF bytes per ready signal: a write of that size into a pipe that has room never blocks,
// so a client that stops reading cannot stall the loop (and with it the bound on a running command).
void writeOutput(Server& server) {
  if (server.output.empty()) return;
  std::string& front = server.output.front();
  std::size_t chunk = std::min<std::size_t>(front.size() - server.outputOffset, PIPE_BUF);
  ssize_t put = write(STDOUT_FILENO, front.data() + server.outputOffset, chunk);
  if (put < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    log(fmt::format("standard output failed: {}", std::strerror(errno)));
    server.outputBroken = true;
    server.output.clear();
    server.outputBytes = 0;
    return;
  }
  server.outputOffset += static_cast<std::size_t>(put);
  server.outputBytes -= static_cast<std::size_t>(put);
  if (server.outputOffset == front.size()) {
    server.output.pop_front();
    server.outputOffset = 0;
  }
}

// --- requests

void handleLine(Server& server, const Line& line) {
  if (line.tooLong)
    return send(server, errorMessage(nullptr, kInvalidRequest,
                                     fmt::format("Invalid Request: a message longer than {} bytes was dropped",
                                                 server.dispatcher.options.maxMessageBytes)));
  if (line.text.find_first_not_of(" \t\r") == std::string::npos) return;
  json message;
  if (std::optional<json> refusal = parseMessage(line.text, message)) return send(server, *refusal);
  if (message.is_array() && message.empty())
    return send(server, errorMessage(nullptr, kInvalidRequest, "Invalid Request: empty batch"));
  auto exchange = lineExchange(server, message.is_array());
  if (message.is_array()) {
    for (const json& member : message) handleMessage(server.dispatcher, server.session, member, exchange);
  } else {
    handleMessage(server.dispatcher, server.session, message, exchange);
  }
  sealExchange(*exchange);
}

void readInput(Server& server) {
  char buffer[65536];
  ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  std::vector<Line> lines;
  if (got <= 0) {
    server.inputEnded = true;
    if (std::optional<Line> rest = finishLines(server.splitter)) lines.push_back(std::move(*rest));
  } else {
    splitLines(server.splitter, std::string_view(buffer, static_cast<std::size_t>(got)), lines);
  }
  for (const Line& line : lines) handleLine(server, line);
}

}  // namespace

const std::vector<std::string_view>& protocolVersions() {
  static const std::vector<std::string_view> versions = {"2025-06-18", "2025-03-26", "2024-11-05"};
  return versions;
}

int runServer(const ServerOptions& options) {
  // Children's ends and termination signals are read in the loop, through a signalfd.
  sigset_t mask;
  sigemptyset(&mask);
  for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&mask, signal);
  if (sigprocmask(SIG_BLOCK, &mask, nullptr) != 0) return 1;
  UniqueFd signals(signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!signals) {
    log(fmt::format("cannot read signals: {}", std::strerror(errno)));
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);

  Server server(options);
  Dispatcher& dispatcher = server.dispatcher;
  server.splitter.limit = options.maxMessageBytes;
  if (dispatcher.temp.path.empty()) {
    log(fmt::format("cannot make a temporary directory: {}", std::strerror(errno)));
    return 1;
  }

  while (true) {
    startNextCall(dispatcher);
    if (server.outputBroken ||
        (server.inputEnded && !dispatcher.running && dispatcher.queue.empty() && server.output.empty())) {
      stopForExit(dispatcher);
      return server.outputBroken ? 1 : 0;
    }
    pollfd fds[5];
    nfds_t count = 0;
    auto watch = [&](int fd, short events) {
      fds[count] = {fd, events, 0};
      return static_cast<int>(count++);
    };
    const int signalIndex = watch(signals.fd, POLLIN);
    const int inIndex =
        !server.inputEnded && server.outputBytes < kOutputBacklogLimit ? watch(STDIN_FILENO, POLLIN) : -1;
    const int outIndex = !server.output.empty() ? watch(STDOUT_FILENO, POLLOUT) : -1;
    if (dispatcher.running) {
      if (dispatcher.running->child.out) watch(dispatcher.running->child.out.fd, POLLIN);
      if (dispatcher.running->child.err) watch(dispatcher.running->child.err.fd, POLLIN);
    }
    if (poll(fds, count, msUntilDue(dispatcher)) < 0 && errno != EINTR) {
      log(fmt::format("poll failed: {}", std::strerror(errno)));
      stopForExit(dispatcher);
      return 1;
    }

    if (fds[signalIndex].revents & POLLIN) {
      signalfd_siginfo info;
      while (read(signals.fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGCHLD) {
          stopForExit(dispatcher);
          return 128 + static_cast<int>(info.ssi_signo);
        }
      }
    }
    if (inIndex >= 0 && (fds[inIndex].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) readInput(server);
    if (outIndex >= 0 && (fds[outIndex].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL))) writeOutput(server);
    serviceRunning(dispatcher);
  }
}

}  // namespace mcp
