// Wayland input without a compositor: the keymaps compiled with xkbcommon (every base key on its evdev code
// with its US keysyms, modifiers, F keys that stay F keys under Ctrl+Alt), a table of tricky texts typed
// through the planned keys checked key by key against the compiled keymaps, the events turned into the hub's
// operations, and the hub's wire format (batches, answers, socket path, keymap files over a socket pair).
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "platform/key_codes.h"
#include "platform/linux/keysyms.h"
#include "platform/wayland/hub_protocol.h"
#include "platform/wayland/input_hub_client.h"
#include "platform/wayland/input_translation.h"
#include "platform/wayland/keymap_text.h"

namespace {

using namespace platform;
using namespace platform::wayland;
namespace hub = platform::wayland::hub;

// --- xkbcommon, owned

using Context = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;
using Keymap = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;
using State = std::unique_ptr<xkb_state, decltype(&xkb_state_unref)>;

Context newContext() { return Context(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES), xkb_context_unref); }

Keymap compile(xkb_context* context, const std::string& text) {
  return Keymap(
      xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS),
      xkb_keymap_unref);
}

// The keysym a key gives with the depressed modifiers, as a client works it out.
xkb_keysym_t keysymWith(xkb_keymap* keymap, std::uint32_t evdev, std::uint32_t depressed) {
  State state(xkb_state_new(keymap), xkb_state_unref);
  xkb_state_update_mask(state.get(), depressed, 0, 0, 0, 0, 0);
  return xkb_state_key_get_one_sym(state.get(), evdev + 8);
}

std::string keysymName(std::uint32_t keysym) {
  char name[64];
  xkb_keysym_get_name(keysym, name, sizeof name);
  return name;
}

class KeymapTest : public ::testing::Test {
 protected:
  Context context = newContext();
};

TEST_F(KeymapTest, BaseKeymapPutsEveryKeyOnItsEvdevCodeWithItsLevels) {
  Keymap keymap = compile(context.get(), keymapText({}));
  ASSERT_TRUE(keymap);
  for (const BaseKey& key : baseKeys()) {
    SCOPED_TRACE(key.name);
    const xkb_keycode_t keycode = key.evdev + 8;
    EXPECT_EQ(xkb_keymap_key_by_name(keymap.get(), key.name), keycode);
    const xkb_keysym_t* syms = nullptr;
    ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap.get(), keycode, 0, 0, &syms), 1);
    EXPECT_EQ(syms[0], key.level1);
    EXPECT_EQ(syms[0], virtualKeyKeysym(key.virtualKey));
    EXPECT_EQ(keysymWith(keymap.get(), key.evdev, kShiftMask), key.level2 == kNoSymbol ? key.level1 : key.level2);
  }
}

// The US second levels, spot-checked by what a user expects from Shift.
TEST_F(KeymapTest, ShiftGivesTheUsCharacters) {
  Keymap keymap = compile(context.get(), keymapText({}));
  ASSERT_TRUE(keymap);
  const struct {
    std::uint16_t key;
    char32_t shifted;
  } cases[] = {{kKeyA, U'A'},         {kKeyZ, U'Z'},     {kKey1, U'!'},           {kKey2, U'@'},     {kKey0, U')'},
               {kKeyMinus, U'_'},     {kKeyEqual, U'+'}, {kKeyLeftBracket, U'{'}, {kKeyQuote, U'"'}, {kKeyGrave, U'~'},
               {kKeyBackslash, U'|'}, {kKeySlash, U'?'}, {kKeySpace, U' '}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    State state(xkb_state_new(keymap.get()), xkb_state_unref);
    xkb_state_update_mask(state.get(), kShiftMask, 0, 0, 0, 0, 0);
    EXPECT_EQ(xkb_state_key_get_utf32(state.get(), *evdevKeyCode(c.key) + 8), c.shifted);
  }
  EXPECT_EQ(keysymWith(keymap.get(), KEY_TAB, kShiftMask), xkb_keysym_t{0xfe20});  // ISO_Left_Tab
  // Caps Lock makes letters capitals and leaves digits alone.
  State state(xkb_state_new(keymap.get()), xkb_state_unref);
  xkb_state_update_mask(state.get(), 0, 0, kLockMask, 0, 0, 0);
  EXPECT_EQ(xkb_state_key_get_utf32(state.get(), KEY_Q + 8), U'Q');
  EXPECT_EQ(xkb_state_key_get_utf32(state.get(), KEY_4 + 8), U'4');
}

TEST_F(KeymapTest, EveryNamedKeyHasOneKeyOfItsOwn) {
  std::set<std::uint16_t> named;
  for (const CharacterKey& key : kCharacterKeys) named.insert(key.code);
  for (std::uint16_t key : kFunctionKeys) named.insert(key);
  for (std::uint16_t code = 0; code < 128; ++code) {
    if (virtualKeyKeysym(code) != kNoSymbol) named.insert(code);
  }
  std::set<std::uint32_t> evdevCodes;
  for (std::uint16_t code : named) {
    SCOPED_TRACE(code);
    const std::optional<std::uint32_t> evdev = evdevKeyCode(code);
    ASSERT_TRUE(evdev);
    EXPECT_TRUE(evdevCodes.insert(*evdev).second) << "evdev " << *evdev << " twice";
  }
  EXPECT_EQ(named.size(), baseKeys().size());
  EXPECT_FALSE(evdevKeyCode(kKeyFn));
}

// sway switches virtual terminals on XF86Switch_VT_n and keeps the key: F keys have one level, so that
// ctrl+alt+F1 reaches the app as F1.
TEST_F(KeymapTest, FunctionKeysStayFunctionKeysUnderControlAndAlt) {
  Keymap keymap = compile(context.get(), keymapText({}));
  ASSERT_TRUE(keymap);
  for (std::size_t i = 0; i < std::size(kFunctionKeys); ++i) {
    SCOPED_TRACE(i + 1);
    const std::uint32_t evdev = *evdevKeyCode(kFunctionKeys[i]);
    EXPECT_EQ(xkb_keymap_num_levels_for_key(keymap.get(), evdev + 8, 0), 1u);
    EXPECT_EQ(keysymWith(keymap.get(), evdev, kControlMask | kAltMask), XKB_KEY_F1 + i);
  }
}

TEST_F(KeymapTest, ModifierKeysHoldOrLockTheirModifiers) {
  Keymap keymap = compile(context.get(), keymapText({}));
  ASSERT_TRUE(keymap);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT), kShiftMask);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CAPS), kLockMask);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CTRL), kControlMask);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_ALT), kAltMask);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_NUM), kNumLockMask);
  EXPECT_EQ(1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_LOGO), kSuperMask);
  // What the keymap's own actions do with each key down (for clients that run them), and what our events
  // count a held key for: the locking keys hold nothing of ours, their lock is toggled by the hub.
  const struct {
    std::uint16_t key;
    std::uint32_t depressed;
    std::uint32_t locked;
    std::uint32_t held;
  } cases[] = {
      {kKeyShift, kShiftMask, 0, kShiftMask},
      {kKeyRightShift, kShiftMask, 0, kShiftMask},
      {kKeyControl, kControlMask, 0, kControlMask},
      {kKeyRightControl, kControlMask, 0, kControlMask},
      {kKeyAlt, kAltMask, 0, kAltMask},
      {kKeyRightAlt, kAltMask, 0, kAltMask},
      {kKeyCommand, kSuperMask, 0, kSuperMask},
      {kKeyRightCommand, kSuperMask, 0, kSuperMask},
      {kKeyCapsLock, kLockMask, kLockMask, 0},
      {kKeyNumLock, kNumLockMask, kNumLockMask, 0},
      {kKeyA, 0, 0, 0},
      {kKeyF5, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    State state(xkb_state_new(keymap.get()), xkb_state_unref);
    xkb_state_update_key(state.get(), *evdevKeyCode(c.key) + 8, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED), c.depressed);
    EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_LOCKED), c.locked);
    EXPECT_EQ(heldModifierMask(c.key), c.held);
  }
}

TEST_F(KeymapTest, ExtraKeysAvoidTheBaseKeysAndStayBelowKeycode256) {
  const std::vector<std::uint32_t>& extras = extraKeyCodes();
  EXPECT_GE(extras.size(), 40u);  // two chunks' worth of distinct characters
  for (std::uint32_t code : extras) {
    EXPECT_LE(code + 8, 255u);
    EXPECT_TRUE(std::none_of(baseKeys().begin(), baseKeys().end(), [&](const BaseKey& k) { return k.evdev == code; }))
        << code;
  }
  // Every extra key in use at once still compiles, each with its keysym alone.
  std::vector<std::uint32_t> keysyms;
  for (std::size_t i = 0; i < extras.size(); ++i) keysyms.push_back(0x1000400 + static_cast<std::uint32_t>(i));
  Keymap keymap = compile(context.get(), keymapText(keysyms));
  ASSERT_TRUE(keymap);
  for (std::size_t i = 0; i < extras.size(); ++i) {
    EXPECT_EQ(xkb_keymap_num_levels_for_key(keymap.get(), extras[i] + 8, 0), 1u);
    EXPECT_EQ(keysymWith(keymap.get(), extras[i], kShiftMask), keysyms[i]);
  }
}

// --- text

struct TextCase {
  const char* name;
  std::u32string text;
  bool shiftHeld;
  std::size_t extrasExpected;  // distinct characters the base keymap cannot type
};

const TextCase kTextCases[] = {
    {"ascii", U"Hello, World! 1+1=2 ~`[]{}|\\;:'\",.<>/?", false, 0},
    {"german", U"Grüße aus Köln", false, 3},
    {"check mark and cyrillic", U"Grüße ✓ Привет", false, 9},
    {"emoji outside the BMP", U"ok 😀👍🏽", false, 3},
    {"combining marks", U"e\u0301 a\u0308\u0323", false, 3},
    {"line ends and tabs", U"a\tb\nc", false, 0},
    {"shift held: lowercase needs extra keys", U"abc ABC 123 !@#", true, 6},
    {"one character many times", U"ééééé", false, 1},
    {"cjk and arabic", U"日本語 مرحبا", false, 8},
};

// Each character goes through a key that gives exactly its keysym with the modifiers that stroke is typed
// with; extra keys only for what the base cannot type, each once per segment.
TEST_F(KeymapTest, EveryCharacterOfTrickyTextsTypesThroughTheIntendedKey) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> keysyms;
    for (char32_t cp : c.text) keysyms.push_back(codePointKeysym(cp));
    const std::vector<TextSegment> segments = planText(keysyms, c.shiftHeld);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].extras.size(), c.extrasExpected);
    Keymap keymap = compile(context.get(), keymapText(segments[0].extras));
    ASSERT_TRUE(keymap);
    ASSERT_EQ(segments[0].strokes.size(), keysyms.size());
    for (std::size_t i = 0; i < keysyms.size(); ++i) {
      const Stroke& stroke = segments[0].strokes[i];
      SCOPED_TRACE("character " + std::to_string(i) + " " + keysymName(keysyms[i]));
      const std::uint32_t depressed = (stroke.shift || c.shiftHeld) ? kShiftMask : 0;
      EXPECT_EQ(keysymWith(keymap.get(), stroke.evdev, depressed), keysyms[i]);
      const bool extra =
          std::find(extraKeyCodes().begin(), extraKeyCodes().end(), stroke.evdev) != extraKeyCodes().end();
      const bool onBase = std::any_of(baseKeys().begin(), baseKeys().end(), [&](const BaseKey& k) {
        return (k.level1 == keysyms[i] && (!c.shiftHeld || k.level2 == kNoSymbol)) || k.level2 == keysyms[i];
      });
      EXPECT_EQ(extra, !onBase);
    }
  }
}

TEST_F(KeymapTest, TextNeedingMoreExtraKeysThanThereAreGoesInSegments) {
  const std::u32string text = U"αβγδε αβγ";
  std::vector<std::uint32_t> keysyms;
  for (char32_t cp : text) keysyms.push_back(codePointKeysym(cp));
  const std::vector<TextSegment> segments = planText(keysyms, false, 3);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].extras.size(), 3u);  // α β γ
  EXPECT_EQ(segments[1].extras.size(), 3u);  // δ ε, then α again on its own key
  EXPECT_EQ(segments[2].extras.size(), 2u);  // β γ
  std::size_t typed = 0;
  for (const TextSegment& segment : segments) {
    Keymap keymap = compile(context.get(), keymapText(segment.extras));
    ASSERT_TRUE(keymap);
    for (const Stroke& stroke : segment.strokes) {
      EXPECT_EQ(keysymWith(keymap.get(), stroke.evdev, 0), keysyms[typed]) << typed;
      ++typed;
    }
  }
  EXPECT_EQ(typed, keysyms.size());
}

// --- events into operations

std::string describe(const hub::Op& op) {
  std::ostringstream out;
  switch (op.kind) {
    case hub::OpKind::modifiers:
      out << "mods(" << op.mask << (op.exact ? ",exact" : "") << ")";
      break;
    case hub::OpKind::keymap:
      out << "keymap(" << op.index << ")";
      break;
    case hub::OpKind::key:
      out << "key(" << op.code << (op.down ? ",down" : ",up") << ")";
      break;
    case hub::OpKind::motion:
      out << "motion(" << op.x << "," << op.y << ")";
      break;
    case hub::OpKind::button:
      out << "button(" << op.code << (op.down ? ",down" : ",up") << (op.keep ? ",keep" : "") << ")";
      break;
    case hub::OpKind::axis:
      out << "axis(" << op.code << "," << op.steps << ")";
      break;
    case hub::OpKind::releaseAll:
      out << "releaseAll";
      break;
    case hub::OpKind::query:
      out << "query";
      break;
  }
  return out.str();
}

std::string describe(const std::vector<hub::Op>& ops) {
  std::string out;
  for (const hub::Op& op : ops) out += (out.empty() ? "" : " ") + describe(op);
  return out;
}

Event key(std::uint16_t code, bool down, std::uint64_t flags = 0) {
  Event event = keyboardEventRecord(code, down);
  if (flags) event.flags = flags;
  return event;
}

Event text(std::u16string units, bool down = true) {
  Event event = keyboardEventRecord(0, down);
  event.text = std::move(units);
  return event;
}

Event mouse(std::uint32_t type, double x, double y, std::uint64_t flags = 0) {
  Event event = mouseEventRecord(type, {x, y}, 0);
  if (flags) event.flags = flags;
  return event;
}

Event scroll(std::uint32_t unit, std::uint32_t count, std::int32_t w1, std::int32_t w2 = 0) {
  return scrollWheelEventRecord(unit, count, w1, w2, 0);
}

struct TranslationCase {
  const char* name;
  std::vector<Event> before;  // posted first, for the state they leave
  Event event;
  std::string ops;
  std::uint32_t resting;
  std::size_t keymaps = 0;
};

const std::string kA = std::to_string(KEY_A);
const std::string kB = std::to_string(KEY_B);
const std::string kShiftKey = std::to_string(KEY_LEFTSHIFT);
const std::string kEnter = std::to_string(KEY_ENTER);
const std::string kShift = std::to_string(kShiftMask);
const std::string kCtrl = std::to_string(kControlMask);
const std::string kCtrlShift = std::to_string(kControlMask | kShiftMask);
const std::string kSuper = std::to_string(kSuperMask);
const std::string kFirstExtra = std::to_string(extraKeyCodes()[0]);

TEST(TranslationTest, EventsBecomeTheHubsOperations) {
  const TranslationCase cases[] = {
      {"plain key", {}, key(kKeyA, true), "mods(0) key(" + kA + ",down) mods(0)", 0},
      {"key with flags holds them around it only",
       {},
       key(kKeyA, true, kEventFlagMaskControl | kEventFlagMaskShift),
       "mods(" + kCtrlShift + ") key(" + kA + ",down) mods(0)",
       0},
      {"modifier key goes down before its modifier",
       {},
       key(kKeyShift, true, kEventFlagMaskShift),
       "mods(0) key(" + kShiftKey + ",down) mods(" + kShift + ")",
       kShiftMask},
      {"a held modifier applies to later keys",
       {key(kKeyShift, true)},
       key(kKeyA, true),
       "mods(" + kShift + ") key(" + kA + ",down) mods(" + kShift + ")",
       kShiftMask},
      {"modifier key goes up with its modifier still on",
       {key(kKeyShift, true)},
       key(kKeyShift, false, kEventFlagMaskShift),
       "mods(" + kShift + ") key(" + kShiftKey + ",up) mods(0)",
       0},
      {"fn posts nothing", {}, key(kKeyFn, true), "", 0},
      {"fn held and named by flags adds nothing",
       {key(kKeyFn, true)},
       key(kKeyA, true, kEventFlagMaskSecondaryFn),
       "mods(0) key(" + kA + ",down) mods(0)",
       0},
      {"a key this keyboard lacks posts nothing", {}, key(200, true), "", 0},
      {"left button at a fractional point",
       {},
       mouse(kEventLeftMouseDown, 10.5, 20),
       "mods(0) motion(10.5,20) button(" + std::to_string(BTN_LEFT) + ",down) mods(0)",
       0},
      {"right button up",
       {},
       mouse(kEventRightMouseUp, 1, 2),
       "mods(0) motion(1,2) button(" + std::to_string(BTN_RIGHT) + ",up) mods(0)",
       0},
      {"move with command held",
       {},
       mouse(kEventMouseMoved, -5, 7, kEventFlagMaskCommand),
       "mods(" + kSuper + ") motion(-5,7) mods(0)",
       0},
      {"drag", {}, mouse(kEventLeftMouseDragged, 3, 4), "mods(0) motion(3,4) mods(0)", 0},
      {"a mouse type this backend does not post", {}, mouse(99, 3, 4), "", 0},
      {"lines: up on the first wheel, left on the second",
       {},
       scroll(kScrollEventUnitLine, 2, 3, 2),
       "mods(0) axis(0,-3) axis(1,-2) mods(0)",
       0},
      {"lines down with control",
       {},
       [] {
         Event e = scroll(kScrollEventUnitLine, 1, -1);
         e.flags = kEventFlagMaskControl;
         return e;
       }(),
       "mods(" + kCtrl + ") axis(0,1) mods(0)",
       0},
      {"at most 100 clicks an event", {}, scroll(kScrollEventUnitLine, 1, 1000), "mods(0) axis(0,-100) mods(0)", 0},
      {"the third wheel has no axis", {}, scroll(kScrollEventUnitLine, 3, 0, 0), "mods(0) mods(0)", 0},
      {"pixels add up to a click",
       {scroll(kScrollEventUnitPixel, 1, 30)},
       scroll(kScrollEventUnitPixel, 1, 30),
       "mods(0) axis(0,-1) mods(0)",
       0},
      {"pixels below a click post no step", {}, scroll(kScrollEventUnitPixel, 1, -49), "mods(0) mods(0)", 0},
      {"text on the base keys",
       {},
       text(u"aB"),
       "mods(0,exact) key(" + kA + ",down) key(" + kA + ",up) mods(" + kShift + ",exact) key(" + kB + ",down) key(" +
           kB + ",up) mods(0)",
       0},
      {"text on its key-up types nothing", {}, text(u"ab", false), "", 0},
      {"text with control held by a key keeps it",
       {key(kKeyControl, true)},
       text(u"a"),
       "mods(" + kCtrl + ",exact) key(" + kA + ",down) key(" + kA + ",up) mods(" + kCtrl + ")",
       kControlMask},
      {"a character outside the base brings its keymap",
       {},
       text(u"é"),
       "keymap(0) mods(0,exact) key(" + kFirstExtra + ",down) key(" + kFirstExtra + ",up) mods(0)",
       0,
       1},
      {"a surrogate pair cut between chunks is one character",
       {text(u"\xd83d")},
       text(u"\xde00"),
       "keymap(0) mods(0,exact) key(" + kFirstExtra + ",down) key(" + kFirstExtra + ",up) mods(0)",
       0,
       1},
      {"a carriage return and the line feed of the next chunk are one line end",
       {text(u"\r")},
       text(u"\na"),
       "mods(0,exact) key(" + kA + ",down) key(" + kA + ",up) mods(0)",
       0},
      {"carriage return and line feed in one chunk",
       {},
       text(u"\r\n"),
       "mods(0,exact) key(" + kEnter + ",down) key(" + kEnter + ",up) mods(0)",
       0},
      {"control characters type nothing", {}, text(u"\x01\x1b"), "", 0},
  };
  for (const TranslationCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputState state;
    for (const Event& event : c.before) {
      Outgoing ignored;
      appendEvent(state, event, ignored);
    }
    Outgoing out;
    appendEvent(state, c.event, out);
    EXPECT_EQ(describe(out.batch.ops), c.ops);
    EXPECT_EQ(out.batch.restingMask, c.resting);
    EXPECT_EQ(out.keymaps.size(), c.keymaps);
  }
}

// --- the wire

hub::Batch sampleBatch() {
  hub::Batch batch;
  batch.restingMask = kShiftMask | kSuperMask;
  batch.ops = {hub::modifiersOp(kControlMask),
               hub::modifiersOp(kShiftMask, true),
               hub::keymapOp(1),
               hub::keyOp(KEY_A, true),
               hub::keyOp(247, false),
               hub::motionOp(-12.25, 1e6),
               hub::buttonOp(BTN_RIGHT, true),
               hub::keptButtonOp(BTN_MIDDLE),
               hub::axisOp(1, -100),
               hub::axisOp(0, 100),
               hub::releaseAllOp(),
               hub::queryOp()};
  return batch;
}

TEST(HubWireTest, BatchesComeBackAsSent) {
  const hub::Batch batch = sampleBatch();
  const std::optional<std::vector<std::uint8_t>> bytes = hub::encodeBatch(batch);
  ASSERT_TRUE(bytes);
  const hub::Decoded decoded = hub::decodeBatch(*bytes, 2);
  ASSERT_EQ(decoded.error, hub::DecodeError::none);
  EXPECT_EQ(decoded.batch.restingMask, batch.restingMask);
  EXPECT_EQ(describe(decoded.batch.ops), describe(batch.ops));
  EXPECT_TRUE(std::equal(decoded.batch.ops.begin(), decoded.batch.ops.end(), batch.ops.begin(), batch.ops.end()));

  hub::Batch full;
  full.ops.assign(hub::kMaxOps, hub::keyOp(KEY_A, true));
  EXPECT_TRUE(hub::encodeBatch(full));
  full.ops.push_back(hub::keyOp(KEY_A, false));
  EXPECT_FALSE(hub::encodeBatch(full));
}

TEST(HubWireTest, BadBatchesAreRefusedWhole) {
  const std::vector<std::uint8_t> good = *hub::encodeBatch(sampleBatch());
  auto withOp = [](hub::Op op) { return *hub::encodeBatch(hub::Batch{0, {hub::keyOp(KEY_A, true), op}}); };
  auto patched = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t keymaps;
    hub::DecodeError error;
  } cases[] = {
      {"another magic", patched(0, 0), 2, hub::DecodeError::malformed},
      {"another version", patched(4, hub::kProtocolVersion + 1), 2, hub::DecodeError::version},
      {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1), 2, hub::DecodeError::malformed},
      {"more ops announced than sent", patched(8, 11), 2, hub::DecodeError::malformed},
      {"empty", {}, 0, hub::DecodeError::malformed},
      {"unknown kind", patched(16, 99), 2, hub::DecodeError::malformed},
      {"a keymap that was not attached", good, 1, hub::DecodeError::malformed},
      {"a key beyond keycode 255", withOp(hub::keyOp(248, true)), 0, hub::DecodeError::malformed},
      {"a button that is not a mouse's", withOp(hub::buttonOp(KEY_A, true)), 0, hub::DecodeError::malformed},
      {"a kept release", withOp([] {
         hub::Op op = hub::buttonOp(BTN_LEFT, false);
         op.keep = true;
         return op;
       }()),
       0, hub::DecodeError::malformed},
      {"a third axis", withOp(hub::axisOp(2, 1)), 0, hub::DecodeError::malformed},
      {"too many steps", withOp(hub::axisOp(0, -101)), 0, hub::DecodeError::malformed},
      {"a point that is not finite", withOp(hub::motionOp(std::nan(""), 0)), 0, hub::DecodeError::malformed},
      {"an infinite point", withOp(hub::motionOp(0, std::numeric_limits<double>::infinity())), 0,
       hub::DecodeError::malformed},
      {"the last good key", withOp(hub::keyOp(247, true)), 0, hub::DecodeError::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const hub::Decoded decoded = hub::decodeBatch(c.bytes, c.keymaps);
    EXPECT_EQ(decoded.error, c.error);
    if (c.error != hub::DecodeError::none) {
      EXPECT_TRUE(decoded.batch.ops.empty());
    }
  }
}

TEST(HubWireTest, AnswersComeBackAsSent) {
  for (hub::Status status : {hub::Status::ok, hub::Status::failed, hub::Status::rejected, hub::Status::version}) {
    EXPECT_EQ(hub::decodeReply(hub::encodeReply(status)), status);
  }
  std::vector<std::uint8_t> unknown = hub::encodeReply(hub::Status::ok);
  unknown[4] = 9;
  EXPECT_FALSE(hub::decodeReply(unknown));
  EXPECT_FALSE(hub::decodeReply(std::vector<std::uint8_t>(3)));

  // Every answer carries the pointer state: where the hub last put the pointer and the buttons held.
  const hub::PointerState states[] = {{}, {true, -12.5, 1e4, (1u << 0) | (1u << 2)}};
  for (const hub::PointerState& state : states) {
    const std::vector<std::uint8_t> reply = hub::encodeReply(hub::Status::ok, state);
    EXPECT_EQ(hub::decodeReply(reply), hub::Status::ok);
    EXPECT_EQ(hub::decodeReplyPointer(reply), state);
  }
}

TEST(HubWireTest, TheSocketIsNamedAfterTheDisplay) {
  const struct {
    std::string runtimeDir;
    std::string display;
    std::string path;
  } cases[] = {
      {"/run/user/1000", "wayland-1", "/run/user/1000/velmora-input-wayland-1.sock"},
      {"/run/user/1000", "/tmp/x/wayland-0", "/run/user/1000/velmora-input-_tmp_x_wayland-0.sock"},
      {"", "wayland-0", ""},
      {"/run/user/1000", "", ""},
      {"/run/user/1000", std::string(100, 'w'), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hub::socketPath(c.runtimeDir, c.display), c.path) << c.display;
  EXPECT_EQ(hub::lockPath("/run/user/1000/velmora-input-wayland-1.sock"),
            "/run/user/1000/velmora-input-wayland-1.lock");
}

// A batch with two keymaps over a socket pair: the fake hub gets the operations and the keymap texts from the
// attached files (sealed against change), and its answer comes back to the program.
TEST(HubWireTest, KeymapsTravelAsSealedFilesWithTheirBatch) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  hub::UniqueFd program(pair[0]);
  hub::UniqueFd hubEnd(pair[1]);
  Outgoing out;
  out.batch = hub::Batch{0, {hub::keymapOp(0), hub::keyOp(KEY_A, true), hub::keymapOp(1)}};
  out.keymaps = {keymapText({0xe9}), std::string("second")};
  std::vector<std::string> texts;
  std::string ops;
  bool sealed = false;
  std::thread fakeHub([&] {
    std::vector<std::uint8_t> bytes;
    std::vector<hub::UniqueFd> fds;
    if (hub::receiveDatagram(hubEnd.get(), bytes, fds) != hub::ReceiveResult::datagram) return;
    const hub::Decoded decoded = hub::decodeBatch(bytes, fds.size());
    ops = describe(decoded.batch.ops);
    for (const hub::UniqueFd& fd : fds) texts.push_back(hub::readKeymapFile(fd.get()).value_or("<unreadable>"));
    sealed = !fds.empty() && write(fds[0].get(), "x", 1) < 0;
    const std::vector<std::uint8_t> reply = hub::encodeReply(hub::Status::rejected);
    hub::sendDatagram(hubEnd.get(), reply, {});
  });
  const Exchange exchange = exchangeBatch(program.get(), out);
  fakeHub.join();
  EXPECT_TRUE(exchange.sent);
  EXPECT_EQ(exchange.status, hub::Status::rejected);
  EXPECT_EQ(ops, "keymap(0) key(" + kA + ",down) keymap(1)");
  EXPECT_EQ(texts, out.keymaps);
  EXPECT_TRUE(sealed);
}

// A hub that ends with the batch unanswered: the program learns the batch went but not whether it was
// delivered, so it is never sent again.
TEST(HubWireTest, AHubThatClosesWithoutAnAnswerGivesNone) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  hub::UniqueFd program(pair[0]);
  hub::UniqueFd hubEnd(pair[1]);
  std::thread fakeHub([&] {
    std::vector<std::uint8_t> bytes;
    std::vector<hub::UniqueFd> fds;
    hub::receiveDatagram(hubEnd.get(), bytes, fds);
    hubEnd.reset();
  });
  Outgoing out;
  out.batch.ops = {hub::keyOp(KEY_A, true)};
  const Exchange exchange = exchangeBatch(program.get(), out);
  fakeHub.join();
  EXPECT_TRUE(exchange.sent);
  EXPECT_FALSE(exchange.status);
  // And one that is gone before the batch: nothing went.
  EXPECT_FALSE(exchangeBatch(program.get(), out).sent);
}

}  // namespace
