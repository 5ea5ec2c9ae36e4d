// A command run as a child process in a process group of its own, read without blocking, so that the
// server's loop keeps answering while it runs and can stop it (and whatever it started) at any time.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace mcp {

// A file descriptor closed when its holder goes.
struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int descriptor) : fd(descriptor) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  void reset();
  explicit operator bool() const { return fd >= 0; }
};

struct ChildProcess {
  pid_t pid = -1;  // also the id of its process group
  UniqueFd out;    // read ends of its standard output and error, non-blocking; closed at end of file
  UniqueFd err;
  std::string outText;
  std::string errText;
  std::optional<int> waitStatus;  // once it has ended and was reaped
};

// Starts the program with the arguments (argv[0] is the path), standard input from /dev/null, in a new
// process group, with no signal blocked or ignored. The error text says why it could not start.
std::optional<ChildProcess> startChild(const std::string& path, const std::vector<std::string>& args,
                                       std::string& error);

// Reads what the child's outputs hold now, without waiting; keeps at most a bounded amount of each.
void readChildOutput(ChildProcess& child);

// Reaps the child if it has ended; true once it has.
bool reapChild(ChildProcess& child);

// Sends the signal to the child's whole process group.
void signalChildGroup(const ChildProcess& child, int signal);

// "exited with status 1", "was killed by signal 9 (Killed)", ...
std::string describeWaitStatus(int status);

}  // namespace mcp
