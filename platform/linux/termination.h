// Ending on SIGTERM, SIGINT or SIGHUP without leaving input held. The X server does not release XTEST keys and
// buttons when their client goes, and relaypost is usually stopped by one of these signals.
#pragma once

#include <mutex>

namespace platform::desktop {

// Handles the three signals (those the parent did not set to be ignored): the handler only writes the
// signal's number to a pipe; a thread of ours reads it, takes `postingLock`, calls `releaseLocked` and ends
// the process with the same signal while it still holds the lock, so nothing is pressed again in between.
// Nothing is blocked, so processes started later inherit no signal mask from us. Without a pipe or a thread
// the signals keep their default action. Called once.
void watchTerminationSignals(std::mutex& postingLock, void (*releaseLocked)());

// True once a termination signal has come: a posting that waits for the keymap lock stops waiting, so the
// watcher gets in.
bool terminationRequested();

}  // namespace platform::desktop
