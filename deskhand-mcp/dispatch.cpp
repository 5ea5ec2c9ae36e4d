#include "deskhand-mcp/dispatch.h"

#include <fmt/format.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "deskhand-mcp/json_rpc.h"
#include "deskhand-mcp/results.h"
#include "deskhand-mcp/schema.h"

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace mcp {

namespace {

// A stopped command gets this long after SIGTERM to release what it holds before SIGKILL.
constexpr auto kStopGrace = std::chrono::milliseconds(1000);

constexpr const char* kInstructions =
    "These tools see and operate this computer's desktop as a person would. Call observe first: it lists the "
    "controls of the frontmost application, numbered, with their frames and centers, and shows them on a "
    "screenshot. Then act on an element by its number (element: N, with click, type, scroll, move and the other "
    "clicks) or at screen points, and observe again to check the result. Pictures may be scaled down; "
    "coordinates never are.";

void flush(Exchange& exchange) {
  if (!exchange.sealed || exchange.waiting > 0 || exchange.delivered) return;
  exchange.delivered = true;
  std::optional<json> message;
  if (!exchange.replies.empty())
    message = exchange.batch ? json(std::move(exchange.replies)) : std::move(exchange.replies.front());
  exchange.replies.clear();
  if (exchange.deliver) exchange.deliver(std::move(message));
}

void reply(const std::shared_ptr<Exchange>& exchange, json message) {
  exchange->replies.push_back(std::move(message));
  flush(*exchange);
}

// The end of a queued or running call: its reply, or none when it was cancelled.
void completeCall(Call& call, std::optional<json> message) {
  if (message) call.exchange->replies.push_back(std::move(*message));
  --call.exchange->waiting;
  flush(*call.exchange);
}

json initializeResult(const Dispatcher& dispatcher, const json& params) {
  std::string_view asked = params["protocolVersion"].get_ref<const std::string&>();
  std::string_view version = dispatcher.versions.front();
  for (std::string_view known : dispatcher.versions)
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
void acceptToolCall(Dispatcher& dispatcher, const std::shared_ptr<Session>& session, const Incoming& in,
                    const std::shared_ptr<Exchange>& exchange) {
  const json& params = in.params;
  if (!params.is_object()) return reply(exchange, invalidParams(in.id, "params must be an object"));
  if (!params.contains("name") || !params["name"].is_string())
    return reply(exchange, invalidParams(in.id, "params.name must be a string"));
  const std::string& name = params["name"].get_ref<const std::string&>();
  const Tool* tool = findTool(name);
  if (!tool) return reply(exchange, invalidParams(in.id, fmt::format("Unknown tool: {}", name)));
  json arguments = params.value("arguments", json::object());
  if (arguments.is_null()) arguments = json::object();
  if (!arguments.is_object()) return reply(exchange, invalidParams(in.id, "params.arguments must be an object"));
  if (std::optional<std::string> problem = schemaViolation(tool->inputSchema, arguments))
    return reply(exchange,
                 errorMessage(in.id, kInvalidParams, fmt::format("Invalid arguments for tool {}: {}", name, *problem),
                              {{"tool", name}, {"problem", *problem}}));
  if (std::optional<std::string> problem = argumentProblem(*tool, arguments))
    return reply(exchange, invalidParams(in.id, fmt::format("Invalid arguments for tool {}: {}", name, *problem)));
  if (dispatcher.queue.size() >= dispatcher.maxQueued)
    return reply(exchange, errorMessage(in.id, kServerBusy,
                                        fmt::format("Server busy: {} calls already wait for the desktop; try again "
                                                    "once some have finished",
                                                    dispatcher.queue.size())));

  Call call;
  call.id = in.id;
  call.exchange = exchange;
  call.session = session;
  call.tool = tool;
  call.picturePath = fmt::format("{}/{}.png", dispatcher.temp.path, ++dispatcher.pictureCounter);
  call.maxImageSize = arguments.value(kMaxImageSizeArgument, dispatcher.options.maxImageSize);
  call.arguments = std::move(arguments);
  ++exchange->waiting;
  dispatcher.queue.push_back(std::move(call));
}

void handleRequest(Dispatcher& dispatcher, const std::shared_ptr<Session>& session, const Incoming& in,
                   const std::shared_ptr<Exchange>& exchange) {
  if (in.method == "initialize") {
    if (!in.params.is_object() || !in.params.contains("protocolVersion") || !in.params["protocolVersion"].is_string())
      return reply(exchange, invalidParams(in.id, "params.protocolVersion must be a string"));
    return reply(exchange, resultMessage(in.id, initializeResult(dispatcher, in.params)));
  }
  if (in.method == "ping") return reply(exchange, resultMessage(in.id, json::object()));
  if (in.method == "tools/list") return reply(exchange, resultMessage(in.id, toolsListResult()));
  if (in.method == "tools/call") return acceptToolCall(dispatcher, session, in, exchange);
  reply(exchange, errorMessage(in.id, kMethodNotFound, fmt::format("Method not found: {}", in.method)));
}

void stopRunning(Running& running, Stop why) {
  if (running.stop == Stop::No) {
    signalChildGroup(running.child, SIGTERM);
    running.killAt = Clock::now() + kStopGrace;
  }
  running.stop = why;
}

// Queued calls that match are dropped without a reply; a running one that matches is stopped.
template <typename Matches>
void cancelWhere(Dispatcher& dispatcher, Matches matches) {
  for (auto it = dispatcher.queue.begin(); it != dispatcher.queue.end();) {
    if (!matches(*it)) {
      ++it;
      continue;
    }
    Call call = std::move(*it);
    it = dispatcher.queue.erase(it);
    log(fmt::format("{}: cancelled before it ran", call.tool->name));
    completeCall(call, std::nullopt);
  }
  if (dispatcher.running && matches(dispatcher.running->call)) stopRunning(*dispatcher.running, Stop::Cancelled);
}

void handleNotification(Dispatcher& dispatcher, const std::shared_ptr<Session>& session, const Incoming& in) {
  if (in.method == "notifications/cancelled" && in.params.is_object() && in.params.contains("requestId"))
    cancelCall(dispatcher, session.get(), in.params["requestId"]);
  // notifications/initialized and anything else need no action.
}

const std::string& programPath(const Dispatcher& dispatcher, const Invocation& invocation) {
  return invocation.program == Program::Deskhand ? dispatcher.options.deskhandPath : dispatcher.options.soundpickPath;
}

std::string commandName(const Dispatcher& dispatcher, const Invocation& invocation) {
  std::string name = std::filesystem::path(programPath(dispatcher, invocation)).filename().string();
  return invocation.args.empty() ? name : name + " " + invocation.args.front();
}

// Starts the call's current run; a run that cannot start answers the call.
void startRun(Dispatcher& dispatcher, Call call) {
  const Invocation& invocation = call.runs[call.step];
  std::string error;
  std::optional<ChildProcess> child = startChild(programPath(dispatcher, invocation), invocation.args, error);
  if (!child) {
    log(fmt::format("{}: {}", call.tool->name, error));
    if (call.tool->answer == Answer::Elements) call.session->elements.reset();
    completeCall(call, resultMessage(call.id, toolError(error)));
    return;
  }
  Running running;
  running.child = std::move(*child);
  running.started = Clock::now();
  running.boundSeconds = dispatcher.options.timeoutSeconds + invocation.actionSeconds;
  running.deadline = running.started +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(running.boundSeconds));
  running.call = std::move(call);
  dispatcher.running = std::move(running);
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

void finishRunning(Dispatcher& dispatcher) {
  Running& running = *dispatcher.running;
  readChildOutput(running.child);
  // A stopped command's group goes with it, whatever it started; a finished one's is left alone, since
  // activate launches applications that must stay.
  if (running.stop != Stop::No) signalChildGroup(running.child, SIGKILL);
  const double seconds = std::chrono::duration<double>(Clock::now() - running.started).count();
  Call& call = running.call;
  const std::string command = commandName(dispatcher, call.runs[call.step]);
  const bool observing = call.tool->answer == Answer::Elements;
  std::optional<json> message;
  if (running.stop == Stop::No && call.step + 1 < call.runs.size() && succeeded(*running.child.waitStatus)) {
    // The next run of the same call (the typing after the click that focused the field).
    Call next = std::move(call);
    ++next.step;
    dispatcher.running.reset();
    return startRun(dispatcher, std::move(next));
  }
  if (observing) call.session->elements.reset();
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
    if (observing && !result.value("isError", true)) call.session->elements = readObservedElements(outcome.out);
    log(fmt::format("{}: {} in {:.2f} s", call.tool->name, result.value("isError", false) ? "failed" : "done",
                    seconds));
    message = resultMessage(call.id, std::move(result));
  }
  std::error_code ignored;
  std::filesystem::remove(call.picturePath, ignored);
  Call finished = std::move(call);
  dispatcher.running.reset();
  completeCall(finished, std::move(message));
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "deskhand-mcp-XXXXXX").string();
  if (mkdtemp(pattern.data())) path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void log(std::string_view line) {
  std::string text = fmt::format("deskhand-mcp: {}\n", line);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void handleMessage(Dispatcher& dispatcher, const std::shared_ptr<Session>& session, const json& message,
                   const std::shared_ptr<Exchange>& exchange) {
  Incoming in = classifyMessage(message);
  switch (in.kind) {
    case Incoming::Kind::Invalid:
      return reply(exchange, errorMessage(in.id, kInvalidRequest, "Invalid Request: " + in.problem));
    case Incoming::Kind::Response:
      return;  // we send no requests, so there is nothing to match it with
    case Incoming::Kind::Notification:
      return handleNotification(dispatcher, session, in);
    case Incoming::Kind::Request:
      try {
        return handleRequest(dispatcher, session, in, exchange);
      } catch (const json::exception& e) {
        return reply(exchange, errorMessage(in.id, kInternalError, "Internal error", e.what()));
      }
  }
}

void sealExchange(Exchange& exchange) {
  exchange.sealed = true;
  flush(exchange);
}

void cancelCall(Dispatcher& dispatcher, const Session* session, const json& requestId) {
  cancelWhere(dispatcher, [&](const Call& call) { return call.session.get() == session && call.id == requestId; });
}

void cancelExchange(Dispatcher& dispatcher, const Exchange* exchange) {
  cancelWhere(dispatcher, [&](const Call& call) { return call.exchange.get() == exchange; });
}

void cancelSession(Dispatcher& dispatcher, const Session* session) {
  cancelWhere(dispatcher, [&](const Call& call) { return call.session.get() == session; });
}

bool sessionBusy(const Dispatcher& dispatcher, const Session* session) {
  if (dispatcher.running && dispatcher.running->call.session.get() == session) return true;
  return std::any_of(dispatcher.queue.begin(), dispatcher.queue.end(),
                     [&](const Call& call) { return call.session.get() == session; });
}

void startNextCall(Dispatcher& dispatcher) {
  while (!dispatcher.running && !dispatcher.queue.empty()) {
    Call call = std::move(dispatcher.queue.front());
    dispatcher.queue.pop_front();
    TargetLookup lookup = findTarget(*call.session, call.arguments);
    if (!lookup.error.empty()) {
      log(fmt::format("{}: {}", call.tool->name, lookup.error));
      completeCall(call, resultMessage(call.id, toolError(lookup.error)));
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
    startRun(dispatcher, std::move(call));
  }
}

void serviceRunning(Dispatcher& dispatcher) {
  if (!dispatcher.running) return;
  Running& running = *dispatcher.running;
  readChildOutput(running.child);
  const Clock::time_point now = Clock::now();
  if (running.stop == Stop::No && now >= running.deadline) stopRunning(running, Stop::TimedOut);
  if (running.killAt && now >= *running.killAt) {
    signalChildGroup(running.child, SIGKILL);
    running.killAt.reset();
  }
  if (reapChild(running.child)) finishRunning(dispatcher);
}

int msUntilDue(const Dispatcher& dispatcher) {
  if (!dispatcher.running) return -1;
  const Running& running = *dispatcher.running;
  std::optional<Clock::time_point> next;
  if (running.stop == Stop::No) next = running.deadline;
  if (running.killAt) next = next ? std::min(*next, *running.killAt) : *running.killAt;
  if (!next) return -1;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

void stopForExit(Dispatcher& dispatcher) {
  if (!dispatcher.running) return;
  Running& running = *dispatcher.running;
  if (!reapChild(running.child)) {
    signalChildGroup(running.child, SIGTERM);
    const Clock::time_point until = Clock::now() + kStopGrace;
    while (Clock::now() < until && !reapChild(running.child))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  signalChildGroup(running.child, SIGKILL);
  while (!reapChild(running.child)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  dispatcher.running.reset();
}

}  // namespace mcp
