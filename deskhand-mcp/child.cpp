#include "deskhand-mcp/child.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace mcp {

namespace {

// deskhand's answers are small; this only bounds what a misbehaving program can make us hold.
constexpr std::size_t kMaxOutputBytes = 16 * 1024 * 1024;

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd = UniqueFd(fds[0]);
  writeEnd = UniqueFd(fds[1]);
  return fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK) == 0;
}

void drain(UniqueFd& fd, std::string& into) {
  char buffer[65536];
  while (fd) {
    ssize_t got = read(fd.fd, buffer, sizeof buffer);
    if (got > 0) {
      std::size_t room = kMaxOutputBytes - std::min(kMaxOutputBytes, into.size());
      into.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
    } else if (got == 0) {
      fd.reset();
    } else if (errno == EINTR) {
      continue;
    } else {
      if (errno != EAGAIN) fd.reset();
      return;
    }
  }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd >= 0) close(fd);
  fd = -1;
}

std::optional<ChildProcess> startChild(const std::string& path, const std::vector<std::string>& args,
                                       std::string& error) {
  ChildProcess child;
  UniqueFd outWrite, errWrite;
  if (!makePipe(child.out, outWrite) || !makePipe(child.err, errWrite)) {
    error = fmt::format("cannot make a pipe: {}", std::strerror(errno));
    return std::nullopt;
  }
  SpawnActions actions;
  posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.actions, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&actions.actions, errWrite.fd, 2);

  // The server blocks the signals it reads through a signalfd and ignores SIGPIPE; the child gets the
  // defaults back, or deskhand could not be stopped and could not release what it holds.
  SpawnAttributes attributes;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes.attributes, 0);
  posix_spawnattr_setflags(&attributes.attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argvStore{path};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvStore) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&child.pid, path.c_str(), &actions.actions, &attributes.attributes, argv.data(), environ);
  if (rc != 0) {
    error = fmt::format("cannot run {}: {}", path, std::strerror(rc));
    return std::nullopt;
  }
  return child;
}

void readChildOutput(ChildProcess& child) {
  drain(child.out, child.outText);
  drain(child.err, child.errText);
}

bool reapChild(ChildProcess& child) {
  if (child.waitStatus) return true;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child.pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == child.pid) child.waitStatus = status;
  // Someone else reaped it (never in this program): count it as ended rather than waiting forever.
  if (got < 0 && errno == ECHILD) child.waitStatus = 0;
  return child.waitStatus.has_value();
}

void signalChildGroup(const ChildProcess& child, int signal) {
  if (child.pid > 0) kill(-child.pid, signal);
}

std::string describeWaitStatus(int status) {
  if (WIFEXITED(status)) return fmt::format("exited with status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return fmt::format("was ended by signal {} ({})", WTERMSIG(status), strsignal(WTERMSIG(status)));
  return "ended";
}

}  // namespace mcp
