// Where the input hub finds a keysym on KWin's layout, which is where its fake input keys must go: the key
// and the level's modifiers (Shift, AltGr as Mod5), for layouts that move letters, put digits behind Shift
// or symbols behind AltGr, and nothing for a character no key gives (typed through GTK's Unicode entry).
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/wayland/hub/kwin_devices.h"

namespace {

using platform::wayland::hub::findKeysym;

constexpr std::uint32_t kShift = 1u << 0;
constexpr std::uint32_t kMod5 = 1u << 7;

struct Case {
  const char* layout;
  xkb_keysym_t keysym;
  std::optional<std::uint32_t> code;  // nothing: on no key
  std::uint32_t mods;
};

TEST(KwinLayout, FindsTheKeyAndLevelOfEachKeysym) {
  std::unique_ptr<xkb_context, void (*)(xkb_context*)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                               xkb_context_unref);
  ASSERT_TRUE(context);
  const Case cases[] = {
      {"us", XKB_KEY_a, KEY_A, 0},
      {"us", XKB_KEY_A, KEY_A, kShift},
      {"us", XKB_KEY_exclam, KEY_1, kShift},
      {"us", XKB_KEY_space, KEY_SPACE, 0},
      {"us", XKB_KEY_udiaeresis, std::nullopt, 0},
      {"us", 0x1002713 /* check mark */, std::nullopt, 0},
      {"de", XKB_KEY_z, KEY_Y, 0},
      {"de", XKB_KEY_at, KEY_Q, kMod5},
      {"de", XKB_KEY_EuroSign, KEY_E, kMod5},
      {"de", XKB_KEY_udiaeresis, KEY_LEFTBRACE, 0},
      {"fr", XKB_KEY_a, KEY_Q, 0},
      {"fr", XKB_KEY_1, KEY_1, kShift},
  };
  for (const Case& c : cases) {
    const xkb_rule_names names{"evdev", "pc105", c.layout, "", ""};
    std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref);
    ASSERT_TRUE(keymap) << c.layout;
    const auto stroke = findKeysym(keymap.get(), 0, c.keysym);
    const std::string what = std::string(c.layout) + " keysym " + std::to_string(c.keysym);
    ASSERT_EQ(stroke.has_value(), c.code.has_value()) << what;
    if (!stroke) continue;
    EXPECT_EQ(stroke->evdevCode, *c.code) << what;
    EXPECT_EQ(stroke->mods, c.mods) << what;
  }
}

}  // namespace
