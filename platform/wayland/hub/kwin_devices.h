// The hub's input under KWin, which offers no virtual pointer or keyboard: one org_kde_kwin_fake_input
// connection for the hub's whole life. Its keys are evdev codes that KWin reads through its own layout, so
// the keys of our keymaps (the base one and the typed text's) are played as the keys of KWin's layout that
// give the same keysyms, at the level they are on there.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

struct org_kde_kwin_fake_input;
struct wl_registry;

namespace platform::wayland::hub {

using KwinKeymap = std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)>;

// A key of KWin's layout and the modifiers that select the level giving the wanted keysym.
struct KwinStroke {
  std::uint32_t evdevCode = 0;
  std::uint32_t mods = 0;  // of the layout's modifier map: Shift, Mod5 (AltGr) ...
};

struct KwinDevices {
  std::unique_ptr<xkb_context, void (*)(xkb_context*)> xkb{nullptr, xkb_context_unref};
  std::unique_ptr<org_kde_kwin_fake_input, void (*)(org_kde_kwin_fake_input*)> fakeInput{nullptr, nullptr};
  KwinKeymap ours{nullptr, xkb_keymap_unref};    // the keymap our batches uploaded last
  KwinKeymap layout{nullptr, xkb_keymap_unref};  // KWin's, from the seat's wl_keyboard
  std::uint32_t layoutGroup = 0;                 // KWin's active layout
  // Modifier bits that keys we hold make (a program's Shift or Control), and the ones the hub pressed a
  // modifier key for because a mask asked for them.
  std::map<std::uint32_t, std::uint32_t> heldModifierKeys;  // evdev code -> its modifier bit
  std::set<std::uint32_t> madeModifierKeys;                 // evdev codes pressed for a mask
  std::uint32_t depressed = 0;                              // the mask asked for last
  // What each of our key codes went out as, so that its release lets go of the same key of KWin's layout.
  std::map<std::uint32_t, std::uint32_t> pressedAs;
};

// Binds the global when the compositor offers it; true when it did.
bool bindFakeInput(KwinDevices& devices, wl_registry* registry, std::uint32_t name, std::uint32_t version);

// Authenticates; KWin then adds a device to its seat, whose first events are lost until clients have seen it,
// which the caller waits out once.
void authenticate(KwinDevices& devices);

// The keymaps: ours as uploaded (text already compiled by the hub), KWin's as the seat sends it.
bool setOurKeymap(KwinDevices& devices, const std::string& text);
void setLayoutKeymap(KwinDevices& devices, const std::string& text);

// Where the keysym is in the layout's active group: the key and the modifiers of the first level giving it.
std::optional<KwinStroke> findKeysym(xkb_keymap* layout, std::uint32_t group, xkb_keysym_t keysym);

void kwinModifiers(KwinDevices& devices, std::uint32_t depressed);
// False when the key's keysym is on no key of KWin's layout.
bool kwinKey(KwinDevices& devices, std::uint32_t code, bool down);
// A point in the layout's logical coordinates.
void kwinMotion(KwinDevices& devices, double x, double y);
void kwinButton(KwinDevices& devices, std::uint32_t code, bool down);
void kwinAxisSteps(KwinDevices& devices, std::uint32_t axis, std::int32_t steps);

}  // namespace platform::wayland::hub
