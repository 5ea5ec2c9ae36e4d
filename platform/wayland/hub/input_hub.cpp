// velmora-input-hub: one per Wayland session, started by the first program that posts input there. It holds
// one virtual pointer and one virtual keyboard on the seat (on GNOME: a Mutter RemoteDesktop session,
// mutter_devices.h) for as long as programs keep sending input, so
// that no event is lost to a device that has just appeared, and it lets go of whatever a program held when
// that program's connection closes, however the program ended. It ends after an idle time with nobody
// connected, when the compositor goes away, or on SIGTERM, SIGINT or SIGHUP.
//
//   velmora-input-hub --socket PATH [--ready-fd N] [--idle-seconds S]
//
// --ready-fd: a byte is written there once the hub accepts connections, then it is closed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/wayland/hub/hub_server.h"
#include "platform/wayland/keymap_text.h"

namespace platform::wayland::hub {
namespace {

// Clients that gained a keyboard or pointer capability need this long to ask for their wl_keyboard and
// wl_pointer; events sent before reach nobody. Idle GTK apps took 5-20 ms here (docs/wayland-input.md).
constexpr auto kCapabilitySettle = std::chrono::milliseconds(250);
constexpr auto kStartTimeout = std::chrono::seconds(5);
// How long the hub waits for the start lock before it removes its socket at the end.
constexpr auto kLockWait = std::chrono::seconds(3);

struct Options {
  std::string socketPath;
  int readyFd = -1;
  int idleSeconds = 60;
};

bool parseInt(std::string_view text, int& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string_view value = argv[++i];
    if (arg == "--socket")
      options.socketPath = value;
    else if (arg == "--ready-fd" && parseInt(value, options.readyFd))
      continue;
    else if (arg == "--idle-seconds" && parseInt(value, options.idleSeconds) && options.idleSeconds >= 0)
      continue;
    else
      return false;
  }
  return !options.socketPath.empty();
}

// The signals that end the hub arrive on a descriptor, so that the loop handles them between batches.
UniqueFd terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
  sigprocmask(SIG_SETMASK, &set, nullptr);  // everything else unblocked, whatever the starter had
  signal(SIGPIPE, SIG_IGN);
  return UniqueFd(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

// Takes the start lock, so that no program starts a new hub between our look at the socket file and its
// removal; the lock goes with the descriptor.
UniqueFd takeStartLock(const std::string& socketPath) {
  UniqueFd lock(open(lockPath(socketPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) return lock;
  const auto deadline = Clock::now() + kLockWait;
  while (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (Clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return lock;
}

// Stops being the hub new programs find: the socket file goes, and whoever was already waiting in the
// listen queue is still served. Afterwards the hub ends once its last connection closes.
void retire(Hub& hub) {
  UniqueFd lock = takeStartLock(hub.socketPath);
  removeSocketFile(hub);
  acceptConnections(hub);
  hub.listener.reset();
}

void run(Hub& hub, const Options& options, int signals) {
  const auto idleLimit = std::chrono::seconds(options.idleSeconds);
  auto idleSince = Clock::now();
  while (!hub.devices.broken) {
    std::vector<pollfd> fds;
    fds.push_back({signals, POLLIN, 0});
    fds.push_back({displayFd(hub.devices), POLLIN, 0});
    fds.push_back({hub.listener ? hub.listener.get() : -1, POLLIN, 0});
    for (const Connection& connection : hub.connections) fds.push_back({connection.socket.get(), POLLIN, 0});
    int timeout = -1;
    if (hub.connections.empty() && !hub.listener) return;  // retired, and the last connection has gone
    // A press kept for the session (mouse-down) keeps the hub: its end would let go of the button.
    if (hub.connections.empty() && hub.keptButtons.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(idleSince + idleLimit - Clock::now());
      if (left.count() <= 0) {
        retire(hub);
        continue;
      }
      timeout = static_cast<int>(left.count()) + 1;
    }
    if (const auto due = heldInputDue(hub.devices)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
      const int wait = static_cast<int>(std::max<long long>(left, 0));
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (fds[1].revents & (POLLERR | POLLHUP)) return;
    if ((fds[1].revents & POLLIN) && !dispatchIncoming(hub.devices)) return;
    // Connections that went first: a program that ended before another one started has its keys released
    // before the newcomer's first batch.
    std::vector<std::list<Connection>::iterator> closed;
    std::vector<std::list<Connection>::iterator> ready;
    auto it = hub.connections.begin();
    for (std::size_t i = 3; i < fds.size(); ++i, ++it) {
      if (fds[i].revents & POLLIN)
        ready.push_back(it);
      else if (fds[i].revents & (POLLHUP | POLLERR))
        closed.push_back(it);
    }
    for (auto connection : closed) {
      releaseConnection(hub, *connection);
      hub.connections.erase(connection);
    }
    for (auto connection : ready) {
      const Served served = serveConnection(hub, *connection);
      if (served == Served::closed) {
        releaseConnection(hub, *connection);
        hub.connections.erase(connection);
      }
      // A program of another version wants the hub it was installed with: this one steps aside first.
      if (served == Served::otherVersion) {
        if (hub.listener) retire(hub);
        answer(*connection, Status::version);
      }
    }
    // After the batches: a release that came with them went together with its press.
    sendDueInput(hub.devices);
    if (fds[2].revents & POLLIN) acceptConnections(hub);
    if (!hub.connections.empty() || !hub.keptButtons.empty()) idleSince = Clock::now();
  }
}

}  // namespace
}  // namespace platform::wayland::hub

int main(int argc, char** argv) {
  using namespace platform::wayland::hub;
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fputs("usage: velmora-input-hub --socket PATH [--ready-fd N] [--idle-seconds S]\n", stderr);
    return 2;
  }
  UniqueFd ready(options.readyFd);
  UniqueFd signals = terminationSignals();
  if (chdir("/") != 0) return 1;
  Hub hub;
  hub.xkb = {xkb_context_new(
                 static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)),
             xkb_context_unref};
  if (!hub.xkb || !signals) return 1;
  const auto deadline = Clock::now() + kStartTimeout;
  if (const std::string missing = connectSeat(hub.devices, deadline); !missing.empty()) {
    std::fprintf(stderr, "velmora-input-hub: %s\n", missing.c_str());
    return 1;
  }
  // The devices are ready for the first event before anyone can connect.
  const std::string baseKeymap = platform::wayland::keymapText({});
  const std::optional<std::string> compiled = compiledKeymap(hub.xkb.get(), baseKeymap);
  if (!compiled || !createDevices(hub.devices, baseKeymap, *compiled, kCapabilitySettle, deadline)) {
    std::fputs("velmora-input-hub: the virtual devices could not be set up\n", stderr);
    return 1;
  }
  if (!listenAt(hub, options.socketPath)) {
    std::perror("velmora-input-hub: listen");
    return 1;
  }
  if (ready) {
    [[maybe_unused]] ssize_t n = write(ready.get(), "1", 1);
    ready.reset();
  }
  run(hub, options, signals.get());
  // Whatever is still held goes up before the devices go away.
  for (Connection& connection : hub.connections) releaseConnection(hub, connection);
  if (hub.listener) {
    UniqueFd lock = takeStartLock(hub.socketPath);
    removeSocketFile(hub);
  }
  return 0;
}
