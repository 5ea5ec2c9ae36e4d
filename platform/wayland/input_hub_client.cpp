#include "platform/wayland/input_hub_client.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::wayland {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLockWait = std::chrono::seconds(5);

hub::UniqueFd tryConnect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  hub::UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!socket) return {};
  int result;
  do {
    result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return {};
  return socket;
}

hub::UniqueFd takeStartLock(const std::string& socketPath) {
  hub::UniqueFd lock(::open(hub::lockPath(socketPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) return lock;
  const auto deadline = Clock::now() + kLockWait;
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (Clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return lock;
}

// Starts the hub detached from us: a child that starts its own session and forks the hub, so that the hub
// is nobody's child here, has no controlling terminal and gets none of the signals sent to our process
// group. Only async-signal-safe calls between fork and exec: everything else is made beforehand. The hub
// writes a byte on `ready` once it accepts connections.
bool startHub(const std::string& executable, const std::string& socketPath, int readyWrite) {
  constexpr int kReadyFd = 3;
  std::vector<std::string> args{executable, "--socket", socketPath, "--ready-fd", std::to_string(kReadyFd)};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Our environment, but for a compositor socket handed to us by number: the hub connects by name.
  std::vector<char*> envp;
  for (char** variable = environ; *variable; ++variable) {
    if (std::string_view(*variable).starts_with("WAYLAND_SOCKET=")) continue;
    envp.push_back(*variable);
  }
  envp.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    // The ready pipe goes to its number first, so that /dev/null, opened next, cannot take that number.
    if (readyWrite == kReadyFd) {
      ::fcntl(kReadyFd, F_SETFD, 0);
    } else if (::dup2(readyWrite, kReadyFd) < 0) {
      ::_exit(127);
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) ::_exit(127);
    for (int fd = 0; fd < kReadyFd; ++fd) {
      if (fd != null && ::dup2(null, fd) < 0) ::_exit(127);
      if (fd == null) ::fcntl(fd, F_SETFD, 0);
    }
    ::close_range(kReadyFd + 1, ~0u, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True once the hub wrote its byte; false when it ended first (the pipe closed) or the wait ran out.
bool awaitReady(int readyRead) {
  const auto deadline = Clock::now() + kHubStartWait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{readyRead, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char byte = 0;
    const ssize_t n = ::read(readyRead, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

}  // namespace

std::string hubSocketPath() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return hub::socketPath(runtimeDir ? runtimeDir : "", display && *display ? display : "wayland-0");
}

std::string hubExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  std::string self(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t slash = self.rfind('/');
  if (slash == std::string::npos) return {};
  return self.substr(0, slash) + "/../lib/velmora/velmora-input-hub";
}

hub::UniqueFd connectToHub() {
  const std::string path = hubSocketPath();
  if (path.empty()) return {};
  if (hub::UniqueFd socket = tryConnect(path)) return socket;
  // Nobody answers: one program starts the hub while the others wait on the lock, then find it.
  hub::UniqueFd lock = takeStartLock(path);
  if (!lock) return {};
  if (hub::UniqueFd socket = tryConnect(path)) return socket;
  const std::string executable = hubExecutablePath();
  if (executable.empty() || ::access(executable.c_str(), X_OK) != 0) return {};
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  hub::UniqueFd readyRead(pipeFds[0]);
  hub::UniqueFd readyWrite(pipeFds[1]);
  if (!startHub(executable, path, readyWrite.get())) return {};
  readyWrite.reset();
  if (!awaitReady(readyRead.get())) return {};
  return tryConnect(path);
}

Exchange exchangeBatch(int socket, const Outgoing& out) {
  Exchange result;
  const std::optional<std::vector<std::uint8_t>> bytes = hub::encodeBatch(out.batch);
  if (!bytes) return result;
  std::vector<hub::UniqueFd> files;
  std::vector<int> fds;
  for (const std::string& keymap : out.keymaps) {
    files.push_back(hub::keymapFile(keymap));
    if (!files.back()) return result;
    fds.push_back(files.back().get());
  }
  if (!hub::sendDatagram(socket, *bytes, fds)) return result;
  result.sent = true;
  const auto deadline = Clock::now() + kAnswerWait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return result;
    pollfd fd{socket, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return result;
    std::vector<std::uint8_t> reply;
    std::vector<hub::UniqueFd> received;
    if (hub::receiveDatagram(socket, reply, received) != hub::ReceiveResult::datagram) return result;
    result.status = hub::decodeReply(reply);
    result.pointer = hub::decodeReplyPointer(reply);
    return result;
  }
}

}  // namespace platform::wayland
