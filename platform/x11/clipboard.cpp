// The X CLIPBOARD selection, read through a private window: TARGETS for the offered types, UTF8_STRING
// (or Latin-1 STRING) for the text, INCR transfers for large contents. An owner is given up on for the
// rest of the process when it stays silent for a second, when the read passes its deadline, or when its
// content passes the size cap: an owner that streams forever costs neither unbounded time nor memory.
#include "platform/clipboard.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "common/unicode.h"
#include "platform/linux/clipboard_types.h"
#include "platform/x11/backend.h"
#include "platform/x11/x_connection.h"

namespace platform {
namespace {

constexpr auto kAnswerTimeout = std::chrono::milliseconds(1000);
// The whole read: the types and every conversion after them, INCR transfers included.
constexpr auto kReadTimeout = std::chrono::seconds(3);
// The most one conversion may bring, so that memory stays bounded whatever an owner sends.
constexpr std::size_t kMaxContentBytes = std::size_t{128} << 20;
// TARGETS lists name a few dozen types; more distinct atoms than this are not looked at.
constexpr std::size_t kMaxTargets = 1024;

using Clock = std::chrono::steady_clock;

// The deadline of the read in progress (pasteboardTypes starts one), or none yet.
std::optional<Clock::time_point> readDeadline;

Clock::time_point currentReadDeadline() {
  if (!readDeadline) readDeadline = Clock::now() + kReadTimeout;
  return *readDeadline;
}

// The next wait for the owner: a second of silence, cut short by the read's deadline.
Clock::time_point nextWaitDeadline() { return std::min(Clock::now() + kAnswerTimeout, currentReadDeadline()); }

// A window that exists only to receive one conversion.
struct RequestWindow {
  xcb_window_t id = XCB_WINDOW_NONE;
  RequestWindow() {
    xcb_connection_t* conn = x11::connection();
    id = xcb_generate_id(conn);
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, x11::root(), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  }
  RequestWindow(const RequestWindow&) = delete;
  RequestWindow& operator=(const RequestWindow&) = delete;
  ~RequestWindow() {
    xcb_destroy_window(x11::connection(), id);
    xcb_flush(x11::connection());
  }
};

struct Transfer {
  xcb_atom_t type = XCB_ATOM_NONE;
  uint8_t format = 0;
  std::string bytes;
};

enum class Take { taken, absent, tooLarge };

// Reads and deletes the whole property, appending its bytes to `into`; a value that would take `into`
// past the size cap is not read beyond the cap. The buffer never grows past the cap either.
Take takeProperty(xcb_window_t window, xcb_atom_t property, Transfer& into) {
  xcb_connection_t* conn = x11::connection();
  const std::size_t room = kMaxContentBytes - into.bytes.size();
  // One word more than there is room for: a longer value then shows as too long rather than cut.
  const auto words = static_cast<uint32_t>(room / 4 + 1);
  auto r = x11::reply(xcb_get_property_reply(
      conn, xcb_get_property(conn, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr));
  if (!r || r->type == XCB_ATOM_NONE) return Take::absent;
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(r.get()));
  if (r->bytes_after > 0 || length > room) return Take::tooLarge;
  into.type = r->type;
  into.format = r->format;
  std::string& bytes = into.bytes;
  if (bytes.size() + length > bytes.capacity())
    bytes.reserve(std::min(std::max(bytes.capacity() * 2, bytes.size() + length), kMaxContentBytes));
  bytes.append(static_cast<const char*>(xcb_get_property_value(r.get())), length);
  return Take::taken;
}

// The owner given up on, so that later requests of this process do not wait for it again.
xcb_window_t abandonedOwner = XCB_WINDOW_NONE;

xcb_window_t clipboardOwner() {
  xcb_connection_t* conn = x11::connection();
  auto r =
      x11::reply(xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, x11::atom("CLIPBOARD")), nullptr));
  return r ? r->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// abandoned: the owner stayed silent, the read's deadline passed or the content passed the size cap.
enum class Outcome { received, refused, abandoned };

struct Conversion {
  Outcome outcome = Outcome::refused;
  Transfer transfer;
};

Conversion abandon(xcb_window_t owner) {
  abandonedOwner = owner;
  Conversion result;
  result.outcome = Outcome::abandoned;
  return result;
}

Conversion convert(xcb_window_t owner, xcb_atom_t target) {
  Conversion result;
  if (owner == abandonedOwner) return abandon(owner);
  xcb_connection_t* conn = x11::connection();
  RequestWindow window;
  xcb_atom_t property = x11::atom("VELMORA_CLIPBOARD");
  xcb_atom_t incr = x11::atom("INCR");
  xcb_convert_selection(conn, window.id, x11::atom("CLIPBOARD"), target, property, XCB_CURRENT_TIME);

  bool answered = false;
  bool stored = false;
  bool notified = x11::waitForEvent(nextWaitDeadline(), [&](const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
    auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
    if (notify->requestor != window.id) return false;
    answered = true;
    stored = notify->property != XCB_ATOM_NONE;
    return true;
  });
  if (!notified || !answered) return abandon(owner);
  if (!stored) return result;
  Transfer first;
  const Take took = takeProperty(window.id, property, first);
  if (took == Take::tooLarge) return abandon(owner);
  if (took == Take::absent) return result;
  if (first.type != incr) {
    result.outcome = Outcome::received;
    result.transfer = std::move(first);
    return result;
  }

  // INCR: deleting the property (done by takeProperty) asks for the next chunk; an empty chunk ends.
  Transfer whole;
  for (;;) {
    bool newValue = x11::waitForEvent(nextWaitDeadline(), [&](const xcb_generic_event_t* event) {
      if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
      auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      return change->window == window.id && change->atom == property && change->state == XCB_PROPERTY_NEW_VALUE;
    });
    if (!newValue) return abandon(owner);
    const std::size_t before = whole.bytes.size();
    const Take chunk = takeProperty(window.id, property, whole);
    if (chunk == Take::tooLarge) return abandon(owner);
    if (chunk == Take::taken && whole.bytes.size() == before) break;
  }
  result.outcome = Outcome::received;
  result.transfer = std::move(whole);
  return result;
}

// The atoms' names in their order (empty for an atom without one), asked for all at once: every
// request is sent before the first reply is awaited, so the names cost one round trip, not one each.
std::vector<std::string> atomNames(const std::vector<xcb_atom_t>& atoms) {
  xcb_connection_t* conn = x11::connection();
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  cookies.reserve(atoms.size());
  for (xcb_atom_t atom : atoms) cookies.push_back(xcb_get_atom_name(conn, atom));
  std::vector<std::string> names;
  names.reserve(atoms.size());
  for (xcb_get_atom_name_cookie_t cookie : cookies) {
    auto r = x11::reply(xcb_get_atom_name_reply(conn, cookie, nullptr));
    names.emplace_back(r ? std::string(xcb_get_atom_name_name(r.get()),
                                       static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())))
                         : std::string());
  }
  return names;
}

// The owner's TARGETS as atom names. Asked afresh each time: a new owner may reuse a gone one's window id.
struct OwnerTargets {
  xcb_window_t owner = XCB_WINDOW_NONE;
  Outcome outcome = Outcome::refused;
  std::vector<std::string> names;
};

OwnerTargets targetsOf(xcb_window_t owner) {
  OwnerTargets cached;
  cached.owner = owner;
  Conversion targets = convert(owner, x11::atom("TARGETS"));
  cached.outcome = targets.outcome;
  if (targets.outcome != Outcome::received || targets.transfer.format != 32) {
    if (cached.outcome == Outcome::received) cached.outcome = Outcome::refused;
    return cached;
  }
  // Each distinct atom once, in the order of first appearance, and at most kMaxTargets of them.
  std::vector<xcb_atom_t> distinct;
  std::unordered_set<xcb_atom_t> seen;
  const std::size_t count = targets.transfer.bytes.size() / 4;
  for (std::size_t i = 0; i < count && distinct.size() < kMaxTargets; ++i) {
    xcb_atom_t atom = 0;
    std::memcpy(&atom, targets.transfer.bytes.data() + i * 4, 4);
    if (seen.insert(atom).second) distinct.push_back(atom);
  }
  for (std::string& name : atomNames(distinct))
    if (!name.empty()) cached.names.push_back(std::move(name));
  return cached;
}

bool listed(const OwnerTargets& targets, std::string_view name) {
  return targets.outcome != Outcome::received ||
         std::find(targets.names.begin(), targets.names.end(), name) != targets.names.end();
}

}  // namespace

namespace x11 {

std::optional<std::vector<std::string>> clipboardTypes() {
  if (!x11::connection()) return std::nullopt;
  std::vector<std::string> types;
  readDeadline = Clock::now() + kReadTimeout;
  xcb_window_t owner = clipboardOwner();
  if (owner == XCB_WINDOW_NONE) return types;
  const OwnerTargets targets = targetsOf(owner);
  if (targets.outcome != Outcome::received) {
    // An owner holds something but will not list it: old clients offer text without TARGETS, so the
    // text is what we try (and report as unreadable when it does not come).
    types.emplace_back(kPasteboardTypeString);
    return types;
  }
  return desktop::clipboardTypeNames(targets.names);
}

std::optional<std::string> clipboardStringForType(std::string_view type) {
  if (type != kPasteboardTypeString || !x11::connection()) return std::nullopt;
  xcb_window_t owner = clipboardOwner();
  if (owner == XCB_WINDOW_NONE) return std::nullopt;
  // Only targets the owner lists are asked for: some owners answer any target with whatever they hold.
  const OwnerTargets targets = targetsOf(owner);
  if (targets.outcome == Outcome::abandoned) return std::nullopt;
  // UTF-8 targets in order of preference; owners that offer only a MIME text type (xclip -t text/plain,
  // some toolkits) still have readable text. text/plain without a charset is taken as UTF-8, as GTK does.
  for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) {
    if (!listed(targets, name)) continue;
    Conversion utf8 = convert(owner, x11::atom(name));
    if (utf8.outcome == Outcome::received && utf8.transfer.format == 8 && text::isValidUtf8(utf8.transfer.bytes))
      return std::move(utf8.transfer.bytes);
    if (utf8.outcome == Outcome::abandoned) return std::nullopt;
  }
  if (!listed(targets, "STRING")) return std::nullopt;
  Conversion latin1 = convert(owner, XCB_ATOM_STRING);
  if (latin1.outcome == Outcome::received && latin1.transfer.format == 8)
    return desktop::latin1ToUtf8(latin1.transfer.bytes);
  return std::nullopt;
}

}  // namespace x11
}  // namespace platform
