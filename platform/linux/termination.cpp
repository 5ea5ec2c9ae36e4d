#include "platform/linux/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

namespace platform::desktop {
namespace {

int signalPipe[2] = {-1, -1};
// Set by the handler, read by postings that wait.
std::atomic<bool> terminationSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::mutex* watchedLock = nullptr;
void (*releaseWatched)() = nullptr;

void onTerminationSignal(int sig) {
  const int saved = errno;
  terminationSignalled.store(true);
  const auto byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
  errno = saved;
}

void waitForTerminationSignal() {
  unsigned char byte = 0;
  while (read(signalPipe[0], &byte, 1) != 1) {
    if (errno != EINTR) return;
  }
  const int sig = byte;
  std::lock_guard<std::mutex> lock(*watchedLock);
  releaseWatched();
  std::signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

bool terminationRequested() { return terminationSignalled.load(); }

void watchTerminationSignals(std::mutex& postingLock, void (*releaseLocked)()) {
  watchedLock = &postingLock;
  releaseWatched = releaseLocked;
  if (pipe2(signalPipe, O_CLOEXEC) != 0) return;
  try {
    std::thread(waitForTerminationSignal).detach();
  } catch (const std::system_error&) {
    return;  // no thread to be had: the signals keep their default action
  }
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction handler {};
    handler.sa_handler = onTerminationSignal;
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    sigaction(sig, &handler, nullptr);
  }
}

}  // namespace platform::desktop
