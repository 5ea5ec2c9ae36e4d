// The server's core keyboard mapping: reading it, finding a keysym in it, and binding spare keycodes and giving them
// back.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/keysyms.h"

namespace platform::x11 {

using platform::codePointKeysym;
using platform::kNoSymbol;
using platform::virtualKeyKeysym;

// The core keyboard mapping: `perKeycode` keysyms for each keycode from `minKeycode` to `maxKeycode`.
struct Keymap {
  xcb_keycode_t minKeycode = 0;
  xcb_keycode_t maxKeycode = 0;
  std::uint8_t perKeycode = 0;
  std::vector<xcb_keysym_t> syms;
};

// Nothing when the server does not answer.
std::optional<Keymap> readKeymap(xcb_connection_t* conn);
// The same in two steps, so that the request can share a round trip with others.
xcb_get_keyboard_mapping_cookie_t requestKeymap(xcb_connection_t* conn);
std::optional<Keymap> readKeymap(xcb_connection_t* conn, xcb_get_keyboard_mapping_cookie_t request);

xcb_keysym_t keymapSym(const Keymap& map, xcb_keycode_t keycode, int column);
bool keycodeEmpty(const Keymap& map, xcb_keycode_t keycode);

// The first keycode (lowest) holding the keysym in the given column; keycodes for which `skip` is true
// are passed over.
std::optional<xcb_keycode_t> findInColumn(const Keymap& map, xcb_keysym_t sym, int column,
                                          const std::vector<xcb_keycode_t>& skip);

// Keycodes that carry no keysym at all, from 9 up (8 is left alone: some clients ignore it).
std::vector<xcb_keycode_t> emptyKeycodes(const Keymap& map);

// True when one of the keycode's levels names an action the X server takes for itself instead of delivering
// the key (switching virtual terminal or video mode, breaking grabs, logging, ending the server): the
// layouts put them on Ctrl+Alt with F1-F12, the keypad operators and BackSpace.
bool keycodeHasServerAction(const Keymap& map, xcb_keycode_t keycode);

// Queues one mapping change for the run of keycodes starting at `first`: each keycode gets its keysym in
// the first two columns (so that Shift does not change what it types) and NoSymbol elsewhere;
// kNoSymbol empties the keycode.
void queueKeysymRun(xcb_connection_t* conn, const Keymap& map, xcb_keycode_t first,
                    const std::vector<xcb_keysym_t>& syms);

// XKB per-key symbol maps in their wire form (kt_index[4], groupInfo, width, nSyms, keysyms), so that the
// keys between two borrowed keycodes can be written back byte for byte, types and all: one mapping change
// can then cover every borrowed keycode without disturbing the keys in between.
struct XkbKeys {
  xcb_keycode_t minKeycode = 0;  // the device's range, needed by SetMap
  xcb_keycode_t maxKeycode = 0;
  xcb_keycode_t first = 0;
  std::vector<std::vector<std::uint8_t>> keys;  // one entry per keycode from `first`
};

// True when the server's XKB extension is usable on this connection (negotiated once).
bool xkbAvailable(xcb_connection_t* conn);

// The symbol maps of the core keyboard's keys from `first` to `last`; nothing on failure.
std::optional<XkbKeys> readXkbKeys(xcb_connection_t* conn, xcb_keycode_t first, xcb_keycode_t last);

// The wire form of a one-level key that types one keysym.
std::vector<std::uint8_t> xkbOneSymKey(xcb_keysym_t sym);

// Queues one SetMap of the keys' symbol maps for the core keyboard (the server applies it to the
// keyboards attached to it, the XTEST one included).
void queueXkbKeys(xcb_connection_t* conn, const XkbKeys& keys);

// One keycode's new content: bound to `sym` as a one-level key, or, with kNoSymbol, given back: to
// `original` (its XKB symbol map as found) or, when that is empty, to no keysym at all.
struct KeycodeChange {
  xcb_keycode_t keycode = 0;
  xcb_keysym_t sym = kNoSymbol;
  std::vector<std::uint8_t> original;
};

// Queues the changes (sorted by keycode) as one mapping change where it can: with `current`, the XKB symbol
// maps of the range they span as read just before, one SetMap over that range with the keys in between
// written back byte for byte; otherwise (no XKB, or a keycode to give back without its XKB map) one core
// change per run of consecutive keycodes. Each change makes every client reload its keymap.
void queueKeycodeChanges(xcb_connection_t* conn, const Keymap& map, const std::vector<KeycodeChange>& changes,
                         std::optional<XkbKeys> current);

}  // namespace platform::x11
