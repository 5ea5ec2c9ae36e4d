// soundpick: prints or changes the default audio output and input devices.
#include <string>
#include <vector>

#include "platform/application.h"
#include "soundpick/command_line.h"

int main(int argc, char** argv) {
  // A background tool like the other programs. Being the first platform call, it also lets the
  // simulated desktop load its world before any argument is judged, so a broken world always stops here.
  platform::applicationSetActivationPolicy(platform::kApplicationActivationPolicyAccessory);
  return soundpick::run(std::vector<std::string>(argv, argv + argc));
}
