#include "platform/x11/input_claims.h"

#include <unistd.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "platform/x11/keymap.h"
#include "platform/x11/x_connection.h"

namespace platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLockSelection = "_VELMORA_KEYMAP_LOCK";
// Root window property names of the records: this prefix and the owner window's id.
constexpr std::string_view kRecordPrefix = "_VELMORA_INPUT_CLAIMS_";
// On the owner window: the token its records carry, so that a window id reused by another client is not
// taken for the owner.
constexpr std::string_view kTokenProperty = "_VELMORA_INPUT_TOKEN";
constexpr std::uint32_t kRecordMagic = 0x564c4d31;  // "VLM1"
constexpr auto kLockPoll = std::chrono::milliseconds(2);

// Our window, created on first use; it lives as long as our connection, and so marks the process as alive.
struct Owner {
  xcb_window_t window = XCB_WINDOW_NONE;  // its id is chosen before the window is made
  bool created = false;
  std::uint32_t token = 0;
  xcb_atom_t recordAtom = XCB_ATOM_NONE;
  std::vector<std::uint32_t> published;  // the record as last queued; empty when there is none
};

Owner& owner() {
  // Never destroyed: the exit hook of the event service publishes after static destructors may have run.
  static Owner& o = *new Owner;
  return o;
}

std::string recordName(xcb_window_t window) { return std::string(kRecordPrefix) + std::to_string(window); }

// Chooses our window's id (no round trip) and asks for the atoms our record and lock use, so that their
// replies come with the first round trip instead of one each.
xcb_window_t ownWindowId(xcb_connection_t* conn) {
  Owner& o = owner();
  if (o.window != XCB_WINDOW_NONE) return o.window;
  o.window = xcb_generate_id(conn);
  prefetchAtom(kTokenProperty);
  prefetchAtom(kLockSelection);
  prefetchAtom(recordName(o.window));
  return o.window;
}

xcb_window_t ownWindow(xcb_connection_t* conn) {
  Owner& o = owner();
  ownWindowId(conn);
  if (o.created) return o.window;
  o.created = true;
  const std::uint32_t overrideRedirect = 1;
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, o.window, root(), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
  o.token = std::random_device{}();
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, o.window, atom(kTokenProperty), XCB_ATOM_CARDINAL, 32, 1, &o.token);
  return o.window;
}

xcb_window_t selectionOwner(xcb_connection_t* conn, xcb_atom_t selection) {
  auto r = reply(xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr));
  return r ? r->owner : xcb_window_t{XCB_WINDOW_NONE};
}

// Takes the selection when nobody owns it. The grab makes the look and the take one step for every other
// client; it lasts one round trip.
bool tryLock(xcb_connection_t* conn, xcb_atom_t selection, xcb_window_t window) {
  if (selectionOwner(conn, selection) != XCB_WINDOW_NONE) return false;
  xcb_grab_server(conn);
  const bool free = selectionOwner(conn, selection) == XCB_WINDOW_NONE;
  if (free) xcb_set_selection_owner(conn, window, selection, XCB_CURRENT_TIME);
  xcb_ungrab_server(conn);
  xcb_flush(conn);
  return free;
}

struct Record {
  xcb_window_t window = XCB_WINDOW_NONE;
  std::uint32_t token = 0;
  std::uint32_t pid = 0;
  InputClaims claims;
};

// Layout, 32-bit words: magic, owner window, token, pid, number of borrowed keycodes, of keys, of buttons;
// per borrowed keycode: keycode, byte length of its original symbol map, the bytes padded to whole words;
// then the keys, then the buttons.
std::vector<std::uint32_t> encodeRecord(const Record& record) {
  const InputClaims& c = record.claims;
  std::vector<std::uint32_t> words{kRecordMagic,
                                   record.window,
                                   record.token,
                                   record.pid,
                                   static_cast<std::uint32_t>(c.borrowed.size()),
                                   static_cast<std::uint32_t>(c.keys.size()),
                                   static_cast<std::uint32_t>(c.buttons.size())};
  for (const BorrowedKeycode& b : c.borrowed) {
    words.push_back(b.keycode);
    words.push_back(static_cast<std::uint32_t>(b.original.size()));
    std::vector<std::uint32_t> packed((b.original.size() + 3) / 4, 0);
    if (!b.original.empty()) std::memcpy(packed.data(), b.original.data(), b.original.size());
    words.insert(words.end(), packed.begin(), packed.end());
  }
  words.insert(words.end(), c.keys.begin(), c.keys.end());
  words.insert(words.end(), c.buttons.begin(), c.buttons.end());
  return words;
}

std::optional<Record> decodeRecord(const std::uint32_t* words, std::size_t count) {
  if (count < 7 || words[0] != kRecordMagic) return std::nullopt;
  Record record{words[1], words[2], words[3], {}};
  const std::uint32_t borrowed = words[4], keys = words[5], buttons = words[6];
  std::size_t at = 7;
  for (std::uint32_t i = 0; i < borrowed; ++i) {
    if (at + 2 > count) return std::nullopt;
    BorrowedKeycode b;
    b.keycode = static_cast<xcb_keycode_t>(words[at]);
    const std::size_t bytes = words[at + 1];
    at += 2;
    if (bytes > 4 * (count - at)) return std::nullopt;
    b.original.resize(bytes);
    if (bytes) std::memcpy(b.original.data(), words + at, bytes);
    at += (bytes + 3) / 4;
    record.claims.borrowed.push_back(std::move(b));
  }
  if (count - at != std::size_t{keys} + buttons) return std::nullopt;
  for (std::uint32_t i = 0; i < keys; ++i) record.claims.keys.push_back(static_cast<xcb_keycode_t>(words[at++]));
  for (std::uint32_t i = 0; i < buttons; ++i) record.claims.buttons.push_back(static_cast<std::uint8_t>(words[at++]));
  return record;
}

std::optional<Record> readRecord(xcb_connection_t* conn, xcb_atom_t property) {
  auto r = reply(xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, root(), property, XCB_ATOM_CARDINAL, 0, 1 << 16), nullptr));
  if (!r || r->format != 32) return std::nullopt;
  return decodeRecord(static_cast<const std::uint32_t*>(xcb_get_property_value(r.get())),
                      static_cast<std::size_t>(xcb_get_property_value_length(r.get())) / 4);
}

// The owner of a record is alive while its window exists and carries the record's token.
bool ownerAlive(xcb_connection_t* conn, const Record& record) {
  xcb_generic_error_t* error = nullptr;
  auto r = reply(xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, record.window, atom(kTokenProperty), XCB_ATOM_CARDINAL, 0, 1), &error));
  std::free(error);
  if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) != 4) return false;
  std::uint32_t token = 0;
  std::memcpy(&token, xcb_get_property_value(r.get()), 4);
  return token == record.token;
}

// The list of the root window's properties, asked for by startReclaimScan and read by reclaimAbandonedInput.
std::optional<xcb_list_properties_cookie_t> pendingPropertyList;

// The root window properties that are records, by name. The predefined atoms name no record, so their
// names are not asked for.
std::vector<xcb_atom_t> recordProperties(xcb_connection_t* conn) {
  const xcb_list_properties_cookie_t cookie =
      pendingPropertyList ? *pendingPropertyList : xcb_list_properties(conn, root());
  pendingPropertyList.reset();
  auto list = reply(xcb_list_properties_reply(conn, cookie, nullptr));
  if (!list) return {};
  const xcb_atom_t* atoms = xcb_list_properties_atoms(list.get());
  const int count = xcb_list_properties_atoms_length(list.get());
  std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> cookies;
  for (int i = 0; i < count; ++i) {
    if (atoms[i] > XCB_ATOM_WM_TRANSIENT_FOR) cookies.emplace_back(atoms[i], xcb_get_atom_name(conn, atoms[i]));
  }
  std::vector<xcb_atom_t> records;
  for (const auto& [property, nameCookie] : cookies) {
    auto name = reply(xcb_get_atom_name_reply(conn, nameCookie, nullptr));
    if (!name) continue;
    const std::string_view text(xcb_get_atom_name_name(name.get()),
                                static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
    if (text.starts_with(kRecordPrefix)) records.push_back(property);
  }
  return records;
}

void restoreKeycodes(xcb_connection_t* conn, std::vector<BorrowedKeycode> borrowed) {
  if (borrowed.empty()) return;
  auto map = readKeymap(conn);
  if (!map) return;
  std::sort(borrowed.begin(), borrowed.end(), [](const auto& a, const auto& b) { return a.keycode < b.keycode; });
  std::vector<KeycodeChange> changes;
  for (const BorrowedKeycode& b : borrowed) changes.push_back({b.keycode, kNoSymbol, b.original});
  queueKeycodeChanges(conn, *map, changes, readXkbKeys(conn, borrowed.front().keycode, borrowed.back().keycode));
}

// Lets go of what the record says its process held, then puts its keycodes back; the releases come first so
// that they are translated as the presses were.
void undo(xcb_connection_t* conn, const Record& record) {
  for (xcb_keycode_t key : record.claims.keys) {
    xcb_test_fake_input(conn, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  }
  for (std::uint8_t button : record.claims.buttons) {
    xcb_test_fake_input(conn, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  }
  restoreKeycodes(conn, record.claims.borrowed);
}

}  // namespace

KeymapLock::~KeymapLock() {
  if (!held) return;
  xcb_connection_t* conn = connection();
  if (!conn) return;
  xcb_set_selection_owner(conn, XCB_WINDOW_NONE, atom(kLockSelection), XCB_CURRENT_TIME);
  xcb_flush(conn);
}

KeymapLock lockKeymap(Clock::time_point deadline, const std::function<bool()>& giveUp) {
  xcb_connection_t* conn = connection();
  if (!conn) return {};
  const xcb_atom_t selection = atom(kLockSelection);
  if (selection == XCB_ATOM_NONE) return {};
  const xcb_window_t window = ownWindow(conn);
  for (;;) {
    if (tryLock(conn, selection, window)) return KeymapLock(true);
    if (xcb_connection_has_error(conn) || (giveUp && giveUp()) || Clock::now() >= deadline) return {};
    std::this_thread::sleep_for(kLockPoll);
  }
}

void publishClaims(const InputClaims& claims) {
  xcb_connection_t* conn = connection();
  if (!conn) return;
  Owner& o = owner();
  const bool empty = claims.borrowed.empty() && claims.keys.empty() && claims.buttons.empty();
  if (empty && o.published.empty()) return;
  std::vector<std::uint32_t> words;
  if (!empty) words = encodeRecord({ownWindow(conn), o.token, static_cast<std::uint32_t>(::getpid()), claims});
  if (words == o.published) return;
  if (o.recordAtom == XCB_ATOM_NONE) o.recordAtom = atom(recordName(o.window));
  if (words.empty()) {
    xcb_delete_property(conn, root(), o.recordAtom);
  } else {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, root(), o.recordAtom, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(words.size()), words.data());
  }
  o.published = std::move(words);
}

void startReclaimScan() {
  xcb_connection_t* conn = connection();
  if (!conn || pendingPropertyList) return;
  pendingPropertyList = xcb_list_properties(conn, root());
  ownWindowId(conn);
}

bool reclaimAbandonedInput() {
  xcb_connection_t* conn = connection();
  if (!conn) return false;
  std::vector<xcb_atom_t> abandoned;
  for (xcb_atom_t property : recordProperties(conn)) {
    auto record = readRecord(conn, property);
    if (!record || !ownerAlive(conn, *record)) abandoned.push_back(property);
  }
  if (abandoned.empty()) return false;
  KeymapLock lock = lockKeymap(Clock::now() + kKeymapLockWait);
  if (!lock) return false;
  for (xcb_atom_t property : abandoned) {
    // Read again under the lock: another run may have undone it meanwhile.
    if (auto record = readRecord(conn, property)) {
      if (ownerAlive(conn, *record)) continue;
      undo(conn, *record);
    }
    xcb_delete_property(conn, root(), property);
  }
  std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  return true;
}

}  // namespace platform::x11
