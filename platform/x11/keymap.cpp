#include "platform/x11/keymap.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

// xkb.h names a structure member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include "platform/key_codes.h"
#include "platform/x11/x_connection.h"

namespace platform::x11 {

xcb_get_keyboard_mapping_cookie_t requestKeymap(xcb_connection_t* conn) {
  const xcb_setup_t* setup = xcb_get_setup(conn);
  return xcb_get_keyboard_mapping(conn, setup->min_keycode,
                                  static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1));
}

std::optional<Keymap> readKeymap(xcb_connection_t* conn) {
  if (!conn) return std::nullopt;
  return readKeymap(conn, requestKeymap(conn));
}

std::optional<Keymap> readKeymap(xcb_connection_t* conn, xcb_get_keyboard_mapping_cookie_t request) {
  const xcb_setup_t* setup = xcb_get_setup(conn);
  Keymap map;
  map.minKeycode = setup->min_keycode;
  map.maxKeycode = setup->max_keycode;
  auto r = reply(xcb_get_keyboard_mapping_reply(conn, request, nullptr));
  if (!r) return std::nullopt;
  map.perKeycode = r->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
  map.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r.get()));
  return map;
}

xcb_keysym_t keymapSym(const Keymap& map, xcb_keycode_t keycode, int column) {
  if (keycode < map.minKeycode || keycode > map.maxKeycode || column < 0 || column >= map.perKeycode) {
    return kNoSymbol;
  }
  std::size_t index = static_cast<std::size_t>(keycode - map.minKeycode) * map.perKeycode + column;
  return index < map.syms.size() ? map.syms[index] : kNoSymbol;
}

bool keycodeEmpty(const Keymap& map, xcb_keycode_t keycode) {
  for (int column = 0; column < map.perKeycode; ++column) {
    if (keymapSym(map, keycode, column) != kNoSymbol) return false;
  }
  return true;
}

std::optional<xcb_keycode_t> findInColumn(const Keymap& map, xcb_keysym_t sym, int column,
                                          const std::vector<xcb_keycode_t>& skip) {
  if (sym == kNoSymbol) return std::nullopt;
  for (int keycode = map.minKeycode; keycode <= map.maxKeycode; ++keycode) {
    auto code = static_cast<xcb_keycode_t>(keycode);
    if (keymapSym(map, code, column) != sym) continue;
    if (std::find(skip.begin(), skip.end(), code) != skip.end()) continue;
    return code;
  }
  return std::nullopt;
}

std::vector<xcb_keycode_t> emptyKeycodes(const Keymap& map) {
  std::vector<xcb_keycode_t> result;
  for (int keycode = std::max<int>(map.minKeycode, 9); keycode <= map.maxKeycode; ++keycode) {
    if (keycodeEmpty(map, static_cast<xcb_keycode_t>(keycode))) result.push_back(static_cast<xcb_keycode_t>(keycode));
  }
  return result;
}

bool keycodeHasServerAction(const Keymap& map, xcb_keycode_t keycode) {
  for (int column = 0; column < map.perKeycode; ++column) {
    const xcb_keysym_t sym = keymapSym(map, keycode, column);
    if (sym >= 0x1008fe01 && sym <= 0x1008fe0c) return true;  // XF86Switch_VT_1 .. 12
    if (sym >= 0x1008fe20 && sym <= 0x1008fe25) return true;  // XF86Ungrab, ClearGrab, Next/Prev_VMode, Log*
    if (sym == 0xfed5) return true;                           // Terminate_Server
  }
  return false;
}

void queueKeysymRun(xcb_connection_t* conn, const Keymap& map, xcb_keycode_t first,
                    const std::vector<xcb_keysym_t>& syms) {
  if (!conn || syms.empty() || map.perKeycode == 0) return;
  std::vector<xcb_keysym_t> columns(syms.size() * map.perKeycode, kNoSymbol);
  for (std::size_t i = 0; i < syms.size(); ++i) {
    columns[i * map.perKeycode] = syms[i];
    if (map.perKeycode > 1) columns[i * map.perKeycode + 1] = syms[i];
  }
  xcb_change_keyboard_mapping(conn, static_cast<std::uint8_t>(syms.size()), first, map.perKeycode, columns.data());
}

bool xkbAvailable(xcb_connection_t* conn) {
  static xcb_connection_t* negotiated = nullptr;
  static bool available = false;
  if (!conn) return false;
  if (negotiated == conn) return available;
  negotiated = conn;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_xkb_id);
  if (!ext || !ext->present) return available = false;
  auto r = reply(xcb_xkb_use_extension_reply(conn, xcb_xkb_use_extension(conn, 1, 0), nullptr));
  return available = r && r->supported;
}

std::optional<XkbKeys> readXkbKeys(xcb_connection_t* conn, xcb_keycode_t first, xcb_keycode_t last) {
  if (!xkbAvailable(conn) || last < first) return std::nullopt;
  auto count = static_cast<std::uint8_t>(last - first + 1);
  auto r = reply(xcb_xkb_get_map_reply(conn,
                                       xcb_xkb_get_map(conn, XCB_XKB_ID_USE_CORE_KBD, 0, XCB_XKB_MAP_PART_KEY_SYMS, 0,
                                                       0, first, count, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                                       nullptr));
  if (!r || !(r->present & XCB_XKB_MAP_PART_KEY_SYMS) || r->firstKeySym != first || r->nKeySyms != count) {
    return std::nullopt;
  }
  // Only key symbols were asked for, so they are all that follows the fixed part of the reply.
  const auto* data = reinterpret_cast<const std::uint8_t*>(r.get() + 1);
  std::size_t size = 32 + std::size_t(r->length) * 4 - sizeof(xcb_xkb_get_map_reply_t);
  XkbKeys keys{r->minKeyCode, r->maxKeyCode, first, {}};
  std::size_t offset = 0;
  for (int i = 0; i < count; ++i) {
    if (offset + sizeof(xcb_xkb_key_sym_map_t) > size) return std::nullopt;
    xcb_xkb_key_sym_map_t header;
    std::memcpy(&header, data + offset, sizeof header);
    std::size_t length = sizeof header + std::size_t(header.nSyms) * 4;
    if (offset + length > size) return std::nullopt;
    keys.keys.emplace_back(data + offset, data + offset + length);
    offset += length;
  }
  return keys;
}

std::vector<std::uint8_t> xkbOneSymKey(xcb_keysym_t sym) {
  xcb_xkb_key_sym_map_t header{};
  header.kt_index[0] = header.kt_index[1] = header.kt_index[2] = header.kt_index[3] = 0;  // ONE_LEVEL
  header.groupInfo = 1;                                                                   // one group, no wrapping
  header.width = 1;
  header.nSyms = 1;
  std::vector<std::uint8_t> wire(sizeof header + 4);
  std::memcpy(wire.data(), &header, sizeof header);
  std::memcpy(wire.data() + sizeof header, &sym, 4);
  return wire;
}

void queueXkbKeys(xcb_connection_t* conn, const XkbKeys& keys) {
  if (!conn || keys.keys.empty()) return;
  std::vector<std::uint8_t> values;
  std::uint32_t totalSyms = 0;
  for (const auto& key : keys.keys) {
    xcb_xkb_key_sym_map_t header;
    std::memcpy(&header, key.data(), sizeof header);
    totalSyms += header.nSyms;
    values.insert(values.end(), key.begin(), key.end());
  }
  xcb_xkb_set_map(conn, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS, 0, keys.minKeycode, keys.maxKeycode, 0, 0,
                  keys.first, static_cast<std::uint8_t>(keys.keys.size()), static_cast<std::uint16_t>(totalSyms), 0, 0,
                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, values.data());
}

void queueKeycodeChanges(xcb_connection_t* conn, const Keymap& map, const std::vector<KeycodeChange>& changes,
                         std::optional<XkbKeys> current) {
  if (changes.empty()) return;
  const bool covered = current && current->first == changes.front().keycode &&
                       current->first + current->keys.size() == changes.back().keycode + 1u;
  const bool originalsKnown = std::all_of(changes.begin(), changes.end(), [](const KeycodeChange& change) {
    return change.sym != kNoSymbol || !change.original.empty();
  });
  if (covered && originalsKnown) {
    for (const KeycodeChange& change : changes) {
      current->keys[change.keycode - current->first] =
          change.sym == kNoSymbol ? change.original : xkbOneSymKey(change.sym);
    }
    queueXkbKeys(conn, *current);
    return;
  }
  for (std::size_t i = 0; i < changes.size();) {
    std::size_t j = i;
    std::vector<xcb_keysym_t> syms;
    while (j < changes.size() && changes[j].keycode == changes[i].keycode + (j - i)) syms.push_back(changes[j++].sym);
    queueKeysymRun(conn, map, changes[i].keycode, syms);
    i = j;
  }
}

}  // namespace platform::x11
