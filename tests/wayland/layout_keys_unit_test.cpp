// Typing through a layout the hub cannot replace (GNOME's): the keys of real xkeyboard-config layouts that
// give each keysym and the modifiers they need, keysyms that differ between a layout's groups left out, Caps
// Lock moving letters between levels, the modifier keys; and whole texts planned on our uploaded keymaps,
// turned back into keysyms and typed on the layout or committed, coming out exactly.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "platform/linux/keysyms.h"
#include "platform/wayland/hub/layout_keys.h"
#include "platform/wayland/keymap_text.h"

namespace {

using namespace platform::wayland;
using namespace platform::wayland::hub;

constexpr std::uint32_t kShift = 1u << 0, kLock = 1u << 1, kControl = 1u << 2, kMod1 = 1u << 3, kMod4 = 1u << 6,
                        kMod5 = 1u << 7;

struct ContextUnref {
  void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
using Context = std::unique_ptr<xkb_context, ContextUnref>;

Context systemContext() { return Context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES)); }

// A layout as a compositor builds it from its settings ("us", "de", "us,ru").
XkbKeymap namedLayout(xkb_context* context, const char* layout) {
  xkb_rule_names names{"evdev", "pc105", layout, "", ""};
  return XkbKeymap(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

LayoutKeys keysOf(const char* layout, std::uint32_t locked = 0) {
  Context context = systemContext();
  XkbKeymap keymap = namedLayout(context.get(), layout);
  EXPECT_TRUE(keymap) << layout;
  return layoutKeys(std::move(keymap), locked);
}

struct StrokeCase {
  const char* layout;
  std::uint32_t locked;
  std::uint32_t keysym;
  std::optional<LayoutStroke> expected;
};

TEST(LayoutKeys, FindsTheKeyAndLevelOfEachKeysym) {
  const StrokeCase cases[] = {
      {"us", 0, XKB_KEY_a, LayoutStroke{KEY_A, 0}},
      {"us", 0, XKB_KEY_A, LayoutStroke{KEY_A, kShift}},
      {"us", 0, XKB_KEY_exclam, LayoutStroke{KEY_1, kShift}},
      {"us", 0, XKB_KEY_Return, LayoutStroke{KEY_ENTER, 0}},
      {"us", 0, XKB_KEY_ISO_Left_Tab, LayoutStroke{KEY_TAB, kShift}},
      {"us", 0, XKB_KEY_udiaeresis, std::nullopt},
      {"us", 0, XKB_KEY_Cyrillic_ef, std::nullopt},
      // Caps Lock: the capital without Shift, the small letter with it; digits keep their levels.
      {"us", kLock, XKB_KEY_A, LayoutStroke{KEY_A, 0}},
      {"us", kLock, XKB_KEY_a, LayoutStroke{KEY_A, kShift}},
      {"us", kLock, XKB_KEY_1, LayoutStroke{KEY_1, 0}},
      // German: y and z swapped, umlauts on their own keys, @ on AltGr (Level 3 is Mod5 there).
      {"de", 0, XKB_KEY_z, LayoutStroke{KEY_Y, 0}},
      {"de", 0, XKB_KEY_y, LayoutStroke{KEY_Z, 0}},
      {"de", 0, XKB_KEY_udiaeresis, LayoutStroke{KEY_LEFTBRACE, 0}},
      {"de", 0, XKB_KEY_at, LayoutStroke{KEY_Q, kMod5}},
      // Two groups: what the active group would make of a key is unknown, so only keys alike in both count.
      {"us,ru", 0, XKB_KEY_a, std::nullopt},
      {"us,ru", 0, XKB_KEY_Cyrillic_ef, std::nullopt},
      {"us,ru", 0, XKB_KEY_1, LayoutStroke{KEY_1, 0}},
      {"us,ru", 0, XKB_KEY_space, LayoutStroke{KEY_SPACE, 0}},
      {"us,ru", 0, XKB_KEY_BackSpace, LayoutStroke{KEY_BACKSPACE, 0}},
  };
  for (const StrokeCase& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " locked " + std::to_string(c.locked) + " keysym " + std::to_string(c.keysym));
    const LayoutKeys layout = keysOf(c.layout, c.locked);
    EXPECT_EQ(strokeFor(layout, c.keysym), c.expected);
  }
}

TEST(LayoutKeys, ModifierKeysAreTheLeftOnesAndLevelThreeIsKnown) {
  const LayoutKeys us = keysOf("us");
  EXPECT_EQ(modifierKey(us, kShift), KEY_LEFTSHIFT);
  EXPECT_EQ(modifierKey(us, kControl), KEY_LEFTCTRL);
  EXPECT_EQ(modifierKey(us, kMod1), KEY_LEFTALT);
  EXPECT_EQ(modifierKey(us, kMod4), KEY_LEFTMETA);
  const LayoutKeys de = keysOf("de");
  EXPECT_EQ(de.levelThree, kMod5);
  EXPECT_EQ(levelModifiers(de), kShift | kMod5);
  EXPECT_TRUE(modifierKey(de, kMod5).has_value());
}

// What the layout types for a stroke in each of its groups: the keysym the compositor would deliver.
std::vector<std::uint32_t> typedInEveryGroup(const LayoutKeys& layout, const LayoutStroke& stroke) {
  std::vector<std::uint32_t> out;
  XkbState state(xkb_state_new(layout.keymap.get()));
  for (xkb_layout_index_t group = 0; group < xkb_keymap_num_layouts(layout.keymap.get()); ++group) {
    xkb_state_update_mask(state.get(), stroke.modifiers, 0, layout.locked, 0, 0, group);
    out.push_back(xkb_state_key_get_one_sym(state.get(), stroke.evdev + 8));
  }
  return out;
}

// Texts as the programs plan them on their uploaded keymaps (base keys, Shift, extra keys), each key turned
// back into its keysym as the hub does, then typed on the layout when it has the keysym and committed as
// text when not: what arrives is the text, whatever the layout.
TEST(LayoutKeys, PlannedTextComesOutExactlyThroughEveryLayout) {
  const std::vector<std::string> texts = {
      "Hello, World! ~`!@#$%^&*()_+{}|:\"<>? -=[]\\;',./ 0123456789",
      "Grüße ✓ Привет 😀",
      "yzYZ ÄÖÜ ß «ok» @€",
  };
  Context context = systemContext();
  for (const char* name : {"us", "de", "us,ru", "fr"}) {
    for (std::uint32_t locked : {0u, kLock}) {
      const LayoutKeys layout = keysOf(name, locked);
      for (const std::string& text : texts) {
        SCOPED_TRACE(std::string(name) + " locked " + std::to_string(locked) + ": " + text);
        std::vector<std::uint32_t> keysyms;
        char16_t pending = 0;
        for (char32_t c : text::codePointsOfChunk(text::toUtf16(text), pending))
          keysyms.push_back(platform::codePointKeysym(c));
        std::string arrived;
        for (const TextSegment& segment : planText(keysyms, false)) {
          XkbKeymap uploaded = compileKeymapText(context.get(), keymapText(segment.extras));
          ASSERT_TRUE(uploaded);
          for (const Stroke& stroke : segment.strokes) {
            const std::uint32_t keysym = keysymAt(uploaded.get(), stroke.evdev, stroke.shift ? kShift : 0, 0);
            if (const std::optional<LayoutStroke> onLayout = strokeFor(layout, keysym)) {
              for (std::uint32_t typed : typedInEveryGroup(layout, *onLayout)) EXPECT_EQ(typed, keysym);
            }
            char utf8[8] = {};
            xkb_keysym_to_utf8(keysym, utf8, sizeof utf8);
            arrived += utf8;
          }
        }
        EXPECT_EQ(arrived, text);
      }
    }
  }
}

}  // namespace
