// relaypost: replays browser-shaped input events, one JSON object per line of standard input, as
// system input events. It writes nothing, ever; a bad line is dropped.
#include <unistd.h>

#include "relaypost/relay.h"

int main() {
  relaypost::RelayState state = relaypost::startUp();
  return relaypost::runReadLoop(state, STDIN_FILENO);
}
