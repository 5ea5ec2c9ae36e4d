// The clipboard through wlr data-control: the compositor tells a data-control device about every new
// selection (an offer and its MIME types); the text comes from the owning client through a pipe handed
// over with receive(). The deadlines, the size cap and the type names are those of the X11 clipboard:
// an owner that stays silent for a second, passes the read's deadline or sends more than the cap is given
// up on until the selection changes. On GNOME, which offers no data-control, our Shell extension reads the
// clipboard for us (it gives an owner 3 s).
#include "platform/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "common/unicode.h"
#include "platform/linux/clipboard_types.h"
#include "platform/wayland/backend.h"
#include "platform/wayland/clipboard_transfer.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/gnome_shell.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

constexpr auto kAnswerTimeout = std::chrono::milliseconds(1000);
// The whole read: the types and every transfer after them.
constexpr auto kReadTimeout = std::chrono::seconds(3);
// The most one transfer may bring, so that memory stays bounded whatever an owner sends.
constexpr std::size_t kMaxContentBytes = std::size_t{128} << 20;
// Offers list a few dozen types; more distinct ones than this are not looked at.
constexpr std::size_t kMaxTypes = 1024;

// The deadline of the read in progress (clipboardTypes starts one), or none yet.
std::optional<Clock::time_point> readDeadline;

Clock::time_point currentReadDeadline() {
  if (!readDeadline) readDeadline = Clock::now() + kReadTimeout;
  return *readDeadline;
}

// The next wait: a second of silence, cut short by the read's deadline.
Clock::time_point nextWaitDeadline() { return std::min(Clock::now() + kAnswerTimeout, currentReadDeadline()); }

// --- the data-control device

struct Offer {
  Proxy<zwlr_data_control_offer_v1> proxy{nullptr, zwlr_data_control_offer_v1_destroy};
  std::vector<std::string> mimeTypes;
  std::unordered_set<std::string> seen;
  // Its owner was given up on: silent, past the read's deadline or over the size cap.
  bool abandoned = false;
};

struct Clipboard {
  Proxy<zwlr_data_control_device_v1> device{nullptr, zwlr_data_control_device_v1_destroy};
  // Offers introduced but not yet named the selection (or named the primary selection, and dropped).
  std::vector<std::shared_ptr<Offer>> introduced;
  // Shared with a read in progress, which a new selection arriving during its round trips must not end.
  std::shared_ptr<Offer> selection;
  bool finished = false;
};

void offerMimeType(void* data, zwlr_data_control_offer_v1*, const char* mimeType) {
  auto& offer = *static_cast<Offer*>(data);
  if (offer.mimeTypes.size() >= kMaxTypes) return;
  if (offer.seen.insert(mimeType).second) offer.mimeTypes.emplace_back(mimeType);
}

constexpr zwlr_data_control_offer_v1_listener kOfferListener = {offerMimeType};

std::shared_ptr<Offer> takeIntroduced(Clipboard& clipboard, zwlr_data_control_offer_v1* proxy) {
  auto it = std::find_if(clipboard.introduced.begin(), clipboard.introduced.end(),
                         [proxy](const std::shared_ptr<Offer>& offer) { return offer->proxy.get() == proxy; });
  if (it == clipboard.introduced.end()) return nullptr;
  std::shared_ptr<Offer> offer = std::move(*it);
  clipboard.introduced.erase(it);
  return offer;
}

void deviceDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
  auto& clipboard = *static_cast<Clipboard*>(data);
  auto offer = std::make_shared<Offer>();
  offer->proxy.reset(proxy);
  zwlr_data_control_offer_v1_add_listener(proxy, &kOfferListener, offer.get());
  clipboard.introduced.push_back(std::move(offer));
}

void deviceSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
  auto& clipboard = *static_cast<Clipboard*>(data);
  clipboard.selection = proxy ? takeIntroduced(clipboard, proxy) : nullptr;
}

void deviceFinished(void* data, zwlr_data_control_device_v1*) { static_cast<Clipboard*>(data)->finished = true; }

void devicePrimarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
  // Only the clipboard selection is read; the primary one's offer is released at once.
  if (proxy) takeIntroduced(*static_cast<Clipboard*>(data), proxy);
}

constexpr zwlr_data_control_device_v1_listener kDeviceListener = {deviceDataOffer, deviceSelection, deviceFinished,
                                                                  devicePrimarySelection};

// The process's device, made on first use; null without a compositor, data-control or a seat. The
// connection is made first, so that the device is released before it at exit.
Clipboard* clipboard() {
  const Globals* g = globals();
  if (!g || !g->dataControl || !g->seat) return nullptr;
  static Clipboard state;
  if (state.finished) {
    state.selection.reset();
    state.introduced.clear();
    state.device.reset();
    state.finished = false;
  }
  if (!state.device) {
    state.device.reset(zwlr_data_control_manager_v1_get_data_device(g->dataControl, g->seat));
    if (!state.device) return nullptr;
    zwlr_data_control_device_v1_add_listener(state.device.get(), &kDeviceListener, &state);
  }
  return &state;
}

// The current selection, brought up to date: the compositor sends a new selection before it answers a
// round trip asked for after it. Null when there is none.
std::shared_ptr<Offer> currentSelection(Clipboard& clipboard, bool& answered) {
  answered = roundtrip(nextWaitDeadline());
  return clipboard.selection;
}

bool offered(const Offer& offer, std::string_view mime) {
  return std::find(offer.mimeTypes.begin(), offer.mimeTypes.end(), mime) != offer.mimeTypes.end();
}

PipeRead receive(const Offer& offer, const char* mime) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  // The request carries a copy of the write end; ours goes at once, so that the owner closing its copy
  // is the end of the data.
  zwlr_data_control_offer_v1_receive(offer.proxy.get(), mime, writeEnd.fd);
  writeEnd.reset();
  // A round trip sends the request and sees that the compositor passed it on.
  if (!roundtrip(nextWaitDeadline())) return {};
  return readPipe(readEnd.fd, currentReadDeadline(), kAnswerTimeout, kMaxContentBytes);
}

}  // namespace

std::vector<std::string> clipboardTypesForMimeTypes(const std::vector<std::string>& mimeTypes) {
  return desktop::clipboardTypeNames(mimeTypes);
}

PipeRead readPipe(int fd, Clock::time_point deadline, std::chrono::milliseconds silence, std::size_t cap) {
  PipeRead result;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return result;
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  for (;;) {
    const auto waitUntil = std::min(Clock::now() + silence, deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(waitUntil - Clock::now()).count();
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {PipeOutcome::failed, {}};
    if (ready == 0) return {PipeOutcome::silent, {}};
    // One byte more than the cap allows shows a longer content as too large rather than cut.
    const std::size_t room = std::min(kChunk, cap - result.bytes.size() + 1);
    const std::size_t before = result.bytes.size();
    result.bytes.resize(before + room);
    const ssize_t got = ::read(fd, result.bytes.data() + before, room);
    if (got < 0) {
      result.bytes.resize(before);
      if (errno == EINTR || errno == EAGAIN) continue;
      return {PipeOutcome::failed, {}};
    }
    result.bytes.resize(before + static_cast<std::size_t>(got));
    if (got == 0) {
      result.outcome = PipeOutcome::complete;
      return result;
    }
    if (result.bytes.size() > cap) return {PipeOutcome::tooLarge, {}};
  }
}

namespace {

// The UTF-8 types in order of preference; text/plain without a charset is taken as UTF-8, as GTK does.
constexpr const char* kUtf8Types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};

// --- GNOME, through the Shell extension

std::optional<std::string> shellClipboardString() {
  std::optional<std::vector<std::string>> types = gnome::clipboardTypes();
  if (!types) return std::nullopt;
  const auto has = [&](std::string_view mime) { return std::find(types->begin(), types->end(), mime) != types->end(); };
  for (const char* mime : kUtf8Types) {
    if (!has(mime)) continue;
    std::optional<std::string> text = gnome::clipboardContent(mime);
    if (text && text::isValidUtf8(*text)) return text;
  }
  if (!has("STRING")) return std::nullopt;
  std::optional<std::string> latin1 = gnome::clipboardContent("STRING");
  if (!latin1) return std::nullopt;
  return desktop::latin1ToUtf8(*latin1);
}

}  // namespace

std::optional<std::vector<std::string>> clipboardTypes() {
  if (compositorKind() == Compositor::gnome) {
    std::optional<std::vector<std::string>> types = gnome::clipboardTypes();
    if (!types) return std::nullopt;
    if (types->size() > kMaxTypes) types->resize(kMaxTypes);
    return clipboardTypesForMimeTypes(*types);
  }
  Clipboard* state = clipboard();
  if (!state) return std::nullopt;
  readDeadline = Clock::now() + kReadTimeout;
  bool answered = false;
  const std::shared_ptr<Offer> selection = currentSelection(*state, answered);
  if (!answered) return std::nullopt;
  if (!selection) return std::vector<std::string>{};
  return clipboardTypesForMimeTypes(selection->mimeTypes);
}

std::optional<std::string> clipboardStringForType(std::string_view type) {
  if (type != kPasteboardTypeString) return std::nullopt;
  if (compositorKind() == Compositor::gnome) return shellClipboardString();
  Clipboard* state = clipboard();
  if (!state) return std::nullopt;
  bool answered = false;
  const std::shared_ptr<Offer> selection = currentSelection(*state, answered);
  if (!answered || !selection || selection->abandoned) return std::nullopt;
  for (const char* mime : kUtf8Types) {
    if (!offered(*selection, mime)) continue;
    PipeRead read = receive(*selection, mime);
    if (read.outcome == PipeOutcome::complete && text::isValidUtf8(read.bytes)) return std::move(read.bytes);
    if (read.outcome == PipeOutcome::silent || read.outcome == PipeOutcome::tooLarge) {
      selection->abandoned = true;
      return std::nullopt;
    }
  }
  if (!offered(*selection, "STRING")) return std::nullopt;
  PipeRead latin1 = receive(*selection, "STRING");
  if (latin1.outcome == PipeOutcome::complete) return desktop::latin1ToUtf8(latin1.bytes);
  if (latin1.outcome != PipeOutcome::failed) selection->abandoned = true;
  return std::nullopt;
}

}  // namespace platform::wayland
