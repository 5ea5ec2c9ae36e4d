#include "deskhand-mcp/server.h"

#include <fmt/format.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "deskhand-mcp/child.h"
#include "deskhand-mcp/elements.h"
#include "deskhand-mcp/json_rpc.h"
#include "deskhand-mcp/results.h"
#include "deskhand-mcp/schema.h"
#include "deskhand-mcp/tools.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace mcp {

namespace {

using Clock = std::chrono::steady_clock;

// A stopped command gets this long after SIGTERM to release what it holds before SIGKILL.
constexpr auto kStopGrace = std::chrono::milliseconds(1000);
// While this much of our output waits for the client, no more requests are read.
constexpr std::size_t kOutputBacklogLimit = 64 * 1024 * 1024;
// Deeper messages are refused before they are built: no request of ours needs more.
constexpr int kMaxNesting = 100;

constexpr const char* kInstructions =
    "These tools see and operate this computer's desktop as a person would. Call observe first: it lists the "
    "controls of the frontmost application, numbered, with their frames and centers, and shows them on a "
    "screenshot. Then act on an element by its number (element: N, with click, type, scroll, move and the other "
    "clicks) or at screen points, and observe again to check the result. Pictures may be scaled down; "
    "coordinates never are.";

void log(std::string_view line) {
  std::string text = fmt::format("deskhand-mcp: {}\n", line);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

struct TempDir {
  std::string path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "deskhand-mcp-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// The replies to one batch go out together, as one array, once every member has its answer.
struct Batch {
  std::vector<json> replies;
  std::size_t waiting = 0;  // tool calls queued or running
  bool sealed = false;      // every member has been read
};

struct Call {
  json id;
  std::shared_ptr<Batch> batch;
  const Tool* tool = nullptr;
  json arguments;
  // Built when the call starts, after the calls before it: an element number means the latest observe's.
  std::vector<Invocation> runs;
  std::size_t step = 0;  // the run going on
  std::optional<PointTarget> target;
  std::string picturePath;
  int maxImageSize = 0;
};

enum class Stop { No, TimedOut, Cancelled };

struct Running {
  Call call;
  ChildProcess child;
  Clock::time_point started;
  Clock::time_point deadline;
  double boundSeconds = 0;
  Stop stop = Stop::No;
  std::optional<Clock::time_point> killAt;  // SIGKILL for a stopped command that has not ended yet
};

struct Server {
  explicit Server(const ServerOptions& serverOptions) : options(serverOptions) {}
  const ServerOptions& options;
  TempDir temp;
  LineSplitter splitter;
  bool inputEnded = false;
  std::deque<Call> queue;
  std::optional<Running> running;
  std::deque<std::string> output;
  std::size_t outputOffset = 0;  // into output.front()
  std::size_t outputBytes = 0;
  bool outputBroken = false;
  unsigned long pictureCounter = 0;
  Session session;
};

// --- sending

void send(Server& server, const json& message) {
  if (server.outputBroken) return;
  server.output.push_back(serializeLine(message));
  server.outputBytes += server.output.back().size();
}

void reply(Server& server, const std::shared_ptr<Batch>& batch, json message) {
  if (batch)
    batch->replies.push_back(std::move(message));
  else
    send(server, message);
}

void flushBatch(Server& server, const std::shared_ptr<Batch>& batch) {
  if (!batch->sealed || batch->waiting > 0 || batch->replies.empty()) return;
  send(server, json(std::move(batch->replies)));
  batch->replies.clear();
}

// The end of a queued or running call: its reply, or none when it was cancelled.
void completeCall(Server& server, Call& call, std::optional<json> message) {
  if (!call.batch) {
    if (message) send(server, *message);
    return;
  }
  if (message) call.batch->replies.push_back(std::move(*message));
  --call.batch->waiting;
  flushBatch(server, call.batch);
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

json initializeResult(const json& params) {
  std::string_view asked = params["protocolVersion"].get_ref<const std::string&>();
  std::string_view version = protocolVersions().front();
  for (std::string_view known : protocolVersions())
    if (known == asked) version = known;
  return {{"protocolVersion", version},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"serverInfo", {{"name", "deskhand-mcp"}, {"title", "deskhand"}, {"version", VELMORA_VERSION}}},
          {"instructions", kInstructions}};
}

json toolsListResult() {
  json tools = json::array();
  for (const Tool& tool : toolTable()) tools.push_back(toolListing(tool));
  return {{"tools", std::move(tools)}};
}

json invalidParams(const json& id, const std::string& message) { return errorMessage(id, kInvalidParams, message); }

// Checks a tools/call and queues it; anything wrong is answered at once and nothing runs.
void acceptToolCall(Server& server, const Incoming& in, const std::shared_ptr<Batch>& batch) {
  const json& params = in.params;
  if (!params.is_object()) return reply(server, batch, invalidParams(in.id, "params must be an object"));
  if (!params.contains("name") || !params["name"].is_string())
    return reply(server, batch, invalidParams(in.id, "params.name must be a string"));
  const std::string& name = params["name"].get_ref<const std::string&>();
  const Tool* tool = findTool(name);
  if (!tool) return reply(server, batch, invalidParams(in.id, fmt::format("Unknown tool: {}", name)));
  json arguments = params.value("arguments", json::object());
  if (arguments.is_null()) arguments = json::object();
  if (!arguments.is_object()) return reply(server, batch, invalidParams(in.id, "params.arguments must be an object"));
  if (std::optional<std::string> problem = schemaViolation(tool->inputSchema, arguments))
    return reply(server, batch,
                 errorMessage(in.id, kInvalidParams, fmt::format("Invalid arguments for tool {}: {}", name, *problem),
                              {{"tool", name}, {"problem", *problem}}));

  Call call;
  call.id = in.id;
  call.batch = batch;
  call.tool = tool;
  call.picturePath = fmt::format("{}/{}.png", server.temp.path, ++server.pictureCounter);
  if (std::optional<std::string> problem = argumentProblem(*tool, arguments))
    return reply(server, batch, invalidParams(in.id, fmt::format("Invalid arguments for tool {}: {}", name, *problem)));
  call.maxImageSize = arguments.value(kMaxImageSizeArgument, server.options.maxImageSize);
  call.arguments = std::move(arguments);
  if (batch) ++batch->waiting;
  server.queue.push_back(std::move(call));
}

void handleRequest(Server& server, const Incoming& in, const std::shared_ptr<Batch>& batch) {
  if (in.method == "initialize") {
    if (!in.params.is_object() || !in.params.contains("protocolVersion") || !in.params["protocolVersion"].is_string())
      return reply(server, batch, invalidParams(in.id, "params.protocolVersion must be a string"));
    return reply(server, batch, resultMessage(in.id, initializeResult(in.params)));
  }
  if (in.method == "ping") return reply(server, batch, resultMessage(in.id, json::object()));
  if (in.method == "tools/list") return reply(server, batch, resultMessage(in.id, toolsListResult()));
  if (in.method == "tools/call") return acceptToolCall(server, in, batch);
  reply(server, batch, errorMessage(in.id, kMethodNotFound, fmt::format("Method not found: {}", in.method)));
}

void stopRunning(Running& running, Stop why) {
  if (running.stop == Stop::No) {
    signalChildGroup(running.child, SIGTERM);
    running.killAt = Clock::now() + kStopGrace;
  }
  running.stop = why;
}

// A cancelled call is dropped from the queue, or its command is stopped; either way it gets no reply.
void cancel(Server& server, const json& requestId) {
  for (auto it = server.queue.begin(); it != server.queue.end(); ++it) {
    if (it->id != requestId) continue;
    Call call = std::move(*it);
    server.queue.erase(it);
    log(fmt::format("{}: cancelled before it ran", call.tool->name));
    completeCall(server, call, std::nullopt);
    return;
  }
  if (server.running && server.running->call.id == requestId) stopRunning(*server.running, Stop::Cancelled);
}

void handleNotification(Server& server, const Incoming& in) {
  if (in.method == "notifications/cancelled" && in.params.is_object() && in.params.contains("requestId"))
    cancel(server, in.params["requestId"]);
  // notifications/initialized and anything else need no action.
}

void handleMessage(Server& server, const json& message, const std::shared_ptr<Batch>& batch) {
  Incoming in = classifyMessage(message);
  switch (in.kind) {
    case Incoming::Kind::Invalid:
      return reply(server, batch, errorMessage(in.id, kInvalidRequest, "Invalid Request: " + in.problem));
    case Incoming::Kind::Response:
      return;  // we send no requests, so there is nothing to match it with
    case Incoming::Kind::Notification:
      return handleNotification(server, in);
    case Incoming::Kind::Request:
      try {
        return handleRequest(server, in, batch);
      } catch (const json::exception& e) {
        return reply(server, batch, errorMessage(in.id, kInternalError, "Internal error", e.what()));
      }
  }
}

struct TooDeep {};

void handleLine(Server& server, const Line& line) {
  if (line.tooLong)
    return send(server, errorMessage(nullptr, kInvalidRequest,
                                     fmt::format("Invalid Request: a message longer than {} bytes was dropped",
                                                 server.options.maxMessageBytes)));
  if (line.text.find_first_not_of(" \t\r") == std::string::npos) return;
  json message;
  try {
    message = json::parse(line.text, [](int depth, json::parse_event_t, json&) {
      if (depth > kMaxNesting) throw TooDeep{};
      return true;
    });
  } catch (const json::parse_error& e) {
    return send(server, errorMessage(nullptr, kParseError, "Parse error", e.what()));
  } catch (const TooDeep&) {
    return send(server, errorMessage(nullptr, kInvalidRequest,
                                     fmt::format("Invalid Request: nested more than {} levels deep", kMaxNesting)));
  }
  if (!message.is_array()) return handleMessage(server, message, nullptr);
  if (message.empty()) return send(server, errorMessage(nullptr, kInvalidRequest, "Invalid Request: empty batch"));
  auto batch = std::make_shared<Batch>();
  for (const json& member : message) handleMessage(server, member, batch);
  batch->sealed = true;
  flushBatch(server, batch);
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

// --- running commands

const std::string& programPath(const Server& server, const Invocation& invocation) {
  return invocation.program == Program::Deskhand ? server.options.deskhandPath : server.options.soundpickPath;
}

std::string commandName(const Server& server, const Invocation& invocation) {
  std::string name = std::filesystem::path(programPath(server, invocation)).filename().string();
  return invocation.args.empty() ? name : name + " " + invocation.args.front();
}

// Starts the call's current run; a run that cannot start answers the call.
void startRun(Server& server, Call call) {
  const Invocation& invocation = call.runs[call.step];
  std::string error;
  std::optional<ChildProcess> child = startChild(programPath(server, invocation), invocation.args, error);
  if (!child) {
    log(fmt::format("{}: {}", call.tool->name, error));
    if (call.tool->answer == Answer::Elements) server.session.elements.reset();
    completeCall(server, call, resultMessage(call.id, toolError(error)));
    return;
  }
  Running running;
  running.child = std::move(*child);
  running.started = Clock::now();
  running.boundSeconds = server.options.timeoutSeconds + invocation.actionSeconds;
  running.deadline = running.started +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(running.boundSeconds));
  running.call = std::move(call);
  server.running = std::move(running);
}

void startNextCall(Server& server) {
  while (!server.running && !server.queue.empty()) {
    Call call = std::move(server.queue.front());
    server.queue.pop_front();
    TargetLookup lookup = findTarget(server.session, call.arguments);
    if (!lookup.error.empty()) {
      log(fmt::format("{}: {}", call.tool->name, lookup.error));
      completeCall(server, call, resultMessage(call.id, toolError(lookup.error)));
      continue;
    }
    json arguments = call.arguments;
    if (lookup.target) {
      arguments["x"] = lookup.target->x;
      arguments["y"] = lookup.target->y;
      arguments.erase("element");
    }
    call.target = std::move(lookup.target);
    call.runs = callInvocations(*call.tool, arguments, call.picturePath);
    startRun(server, std::move(call));
  }
}

bool succeeded(int waitStatus) { return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0; }

// A call that named its point says what it acted on, so that a wrong target shows at once.
json pointedResult(const Call& call, json result) {
  // A call at plain x and y keeps the command's own answer, unless it made more than one run (type's click).
  if (!call.target || (!call.target->element && call.runs.size() == 1) || result.value("isError", true)) return result;
  const PointTarget& target = *call.target;
  const std::string text = actionSummary(
      *call.tool, call.arguments, target.element ? elementLabel(*target.element) : std::string(), target.x, target.y);
  return {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", false}};
}

void finishRunning(Server& server) {
  Running& running = *server.running;
  readChildOutput(running.child);
  // A stopped command's group goes with it, whatever it started; a finished one's is left alone, since
  // activate launches applications that must stay.
  if (running.stop != Stop::No) signalChildGroup(running.child, SIGKILL);
  const double seconds = std::chrono::duration<double>(Clock::now() - running.started).count();
  Call& call = running.call;
  const std::string command = commandName(server, call.runs[call.step]);
  const bool observing = call.tool->answer == Answer::Elements;
  std::optional<json> message;
  if (running.stop == Stop::No && call.step + 1 < call.runs.size() && succeeded(*running.child.waitStatus)) {
    // The next run of the same call (the typing after the click that focused the field).
    Call next = std::move(call);
    ++next.step;
    server.running.reset();
    return startRun(server, std::move(next));
  }
  if (observing) server.session.elements.reset();
  if (running.stop == Stop::Cancelled) {
    log(fmt::format("{}: cancelled after {:.2f} s", call.tool->name, seconds));
  } else if (running.stop == Stop::TimedOut) {
    std::string text = fmt::format("{} did not finish within {:g} s and was stopped", command, running.boundSeconds);
    log(fmt::format("{}: {}", call.tool->name, text));
    message = resultMessage(call.id, toolError(text));
  } else {
    RunOutcome outcome{command, *running.child.waitStatus, std::move(running.child.outText),
                       std::move(running.child.errText)};
    json result =
        pointedResult(call, runResult(*call.tool, call.arguments, outcome, call.picturePath, call.maxImageSize));
    // Numbers the model has seen, and only those, stay valid.
    if (observing && !result.value("isError", true)) server.session.elements = readObservedElements(outcome.out);
    log(fmt::format("{}: {} in {:.2f} s", call.tool->name, result.value("isError", false) ? "failed" : "done",
                    seconds));
    message = resultMessage(call.id, std::move(result));
  }
  std::error_code ignored;
  std::filesystem::remove(call.picturePath, ignored);
  Call finished = std::move(call);
  server.running.reset();
  completeCall(server, finished, std::move(message));
}

void enforceBound(Server& server) {
  if (!server.running) return;
  Running& running = *server.running;
  const Clock::time_point now = Clock::now();
  if (running.stop == Stop::No && now >= running.deadline) stopRunning(running, Stop::TimedOut);
  if (running.killAt && now >= *running.killAt) {
    signalChildGroup(running.child, SIGKILL);
    running.killAt.reset();
  }
}

int pollTimeoutMs(const Server& server) {
  if (!server.running) return -1;
  const Running& running = *server.running;
  std::optional<Clock::time_point> next;
  if (running.stop == Stop::No) next = running.deadline;
  if (running.killAt) next = next ? std::min(*next, *running.killAt) : *running.killAt;
  if (!next) return -1;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

// On a termination signal: the running command is stopped the same way, waiting out the grace period.
void stopForExit(Server& server) {
  if (!server.running) return;
  Running& running = *server.running;
  if (!reapChild(running.child)) {
    signalChildGroup(running.child, SIGTERM);
    const Clock::time_point until = Clock::now() + kStopGrace;
    while (Clock::now() < until && !reapChild(running.child))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  signalChildGroup(running.child, SIGKILL);
  while (!reapChild(running.child)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server.running.reset();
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
  server.splitter.limit = options.maxMessageBytes;
  if (server.temp.path.empty()) {
    log(fmt::format("cannot make a temporary directory: {}", std::strerror(errno)));
    return 1;
  }

  while (true) {
    startNextCall(server);
    if (server.outputBroken ||
        (server.inputEnded && !server.running && server.queue.empty() && server.output.empty())) {
      stopForExit(server);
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
    if (server.running) {
      if (server.running->child.out) watch(server.running->child.out.fd, POLLIN);
      if (server.running->child.err) watch(server.running->child.err.fd, POLLIN);
    }
    if (poll(fds, count, pollTimeoutMs(server)) < 0 && errno != EINTR) {
      log(fmt::format("poll failed: {}", std::strerror(errno)));
      stopForExit(server);
      return 1;
    }

    if (fds[signalIndex].revents & POLLIN) {
      signalfd_siginfo info;
      while (read(signals.fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGCHLD) {
          stopForExit(server);
          return 128 + static_cast<int>(info.ssi_signo);
        }
      }
    }
    if (server.running) readChildOutput(server.running->child);
    if (inIndex >= 0 && (fds[inIndex].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) readInput(server);
    if (outIndex >= 0 && (fds[outIndex].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL))) writeOutput(server);
    enforceBound(server);
    if (server.running && reapChild(server.running->child)) finishRunning(server);
  }
}

}  // namespace mcp
