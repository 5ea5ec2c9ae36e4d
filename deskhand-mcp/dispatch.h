// What every transport shares: requests answered at once or queued as tool calls, one call at a time
// across all connections in arrival order, each as child processes with a time bound, and cancellation.
// A transport feeds messages in, watches the running command's outputs and the bound, and receives the
// replies owed for each message (or batch) through its Exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deskhand-mcp/child.h"
#include "deskhand-mcp/elements.h"
#include "deskhand-mcp/server.h"
#include "deskhand-mcp/tools.h"

namespace mcp {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The replies owed for one incoming message or batch. They go out together once every member has its
// answer: deliver gets the single reply, the batch's array, or nothing when nothing is owed (notifications,
// responses, cancelled calls).
struct Exchange {
  bool batch = false;
  std::vector<json> replies;
  std::size_t waiting = 0;  // tool calls queued or running
  bool sealed = false;      // every member has been read
  bool delivered = false;
  std::function<void(std::optional<json>)> deliver;
};

struct Call {
  json id;
  std::shared_ptr<Exchange> exchange;
  std::shared_ptr<Session> session;  // whose element numbers the call uses and whose observe it sets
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

struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

struct Dispatcher {
  explicit Dispatcher(const ServerOptions& serverOptions) : options(serverOptions) {}
  const ServerOptions& options;
  // The protocol versions this transport speaks, newest first.
  std::vector<std::string_view> versions = protocolVersions();
  // Tool calls that may wait for the desktop; the one past that is answered kServerBusy at once.
  std::size_t maxQueued = std::numeric_limits<std::size_t>::max();
  TempDir temp;
  std::deque<Call> queue;
  std::optional<Running> running;
  unsigned long pictureCounter = 0;
};

// A tool call that found the queue full: try again later.
inline constexpr int kServerBusy = -32000;

void log(std::string_view line);

// Handles one message of the exchange (a member of a batch, or the whole message). Call sealExchange once
// every member is in.
void handleMessage(Dispatcher& dispatcher, const std::shared_ptr<Session>& session, const json& message,
                   const std::shared_ptr<Exchange>& exchange);
void sealExchange(Exchange& exchange);

// The call of that session with that request id is dropped from the queue or stopped; it gets no reply.
void cancelCall(Dispatcher& dispatcher, const Session* session, const json& requestId);
// Every call of the exchange (a client that went away) or of the session (one that ended), the same way.
void cancelExchange(Dispatcher& dispatcher, const Exchange* exchange);
void cancelSession(Dispatcher& dispatcher, const Session* session);
// Whether a call of the session is queued or running.
bool sessionBusy(const Dispatcher& dispatcher, const Session* session);

// Starts queued calls while none runs.
void startNextCall(Dispatcher& dispatcher);
// Reads the running command's output, enforces its bound, and finishes it once it has ended.
void serviceRunning(Dispatcher& dispatcher);
// How long until the running command's bound or kill time; -1 when nothing waits for time.
int msUntilDue(const Dispatcher& dispatcher);
// On a termination signal: the running command is stopped, waiting out its grace period.
void stopForExit(Dispatcher& dispatcher);

}  // namespace mcp
