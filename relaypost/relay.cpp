#include "relaypost/relay.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "platform/application.h"
#include "platform/events.h"
#include "relaypost/keys.h"
#include "relaypost/pointer.h"

namespace relaypost {

RelayState startUp() {
  RelayState state;
  state.eventSource = platform::eventSourceCreate(platform::kEventSourceStateHIDSystemState);
  platform::applicationSetActivationPolicy(platform::kApplicationActivationPolicyAccessory);
  // The key tables are constants and the decoder keeps nothing between lines (see decodeInputEvent), so
  // there is nothing more to make.
  return state;
}

void dispatch(RelayState& state, const InputEvent& event) {
  const std::string& type = event.type;
  if (type == "mousemove") {
    handleMouseMove(state, event);
  } else if (type == "mousedown") {
    handleMouseDown(state, event);
  } else if (type == "mouseup") {
    handleMouseUp(state, event);
  } else if (type == "scroll") {
    handleScroll(state, event);
  } else if (type == "keydown") {
    handleKeyDown(state, event);
  } else if (type == "keyup") {
    handleKeyUp(state, event);
  }
}

void handleLine(RelayState& state, std::string_view line) {
  try {
    // Checked before trimming so that no byte sequence is ever reinterpreted; the JSON parser
    // would reject invalid UTF-8 inside strings anyway, this also covers bytes outside them.
    if (!text::isValidUtf8(line)) return;
    const std::string_view trimmed = text::trimWhitespace(line);
    if (trimmed.empty()) return;
    if (auto event = decodeInputEvent(trimmed)) dispatch(state, *event);
  } catch (const std::exception&) {
    // Only resource exhaustion gets here (a huge line); the line is dropped like any bad one.
  }
}

namespace {

constexpr std::size_t kReadBlockSize = 1 << 16;
// A line longer than this leaves its buffer behind; a huge line should not pin its memory for the
// rest of the run.
constexpr std::size_t kKeptCarryCapacity = 1 << 20;
// No event line comes near this; a longer one (binary garbage without line feeds) is dropped as it
// streams in instead of being gathered until memory runs out.
constexpr std::size_t kMaxLineLength = std::size_t{64} << 20;

void releaseCarry(std::string& carry) {
  if (carry.capacity() > kKeptCarryCapacity) {
    std::string().swap(carry);
  } else {
    carry.clear();
  }
}

}  // namespace

int runReadLoop(RelayState& state, int fd) {
  std::vector<char> block(kReadBlockSize);
  // The start of a line that continues past the current block.
  std::string carry;
  bool overlong = false;  // the current line passed kMaxLineLength: dropped up to its line feed
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of input, or an input that can no longer be read
    // The lines of one block were already waiting: their events leave together once the block is
    // handled, before the next read can block.
    platform::eventSetDeliveryDeferred(true);
    const char* p = block.data();
    const char* const end = p + got;
    while (p < end) {
      const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (!newline) {
        if (!overlong && carry.size() + static_cast<std::size_t>(end - p) > kMaxLineLength) {
          overlong = true;
          releaseCarry(carry);
        }
        if (!overlong) carry.append(p, end);
        break;
      }
      if (overlong) {
        overlong = false;
      } else if (carry.empty()) {
        handleLine(state, std::string_view(p, static_cast<std::size_t>(newline - p)));
      } else {
        carry.append(p, newline);
        handleLine(state, carry);
        releaseCarry(carry);
      }
      p = newline + 1;
    }
    platform::eventSetDeliveryDeferred(false);
  }
  if (!carry.empty() && !overlong) handleLine(state, carry);
  return 0;
}

}  // namespace relaypost
