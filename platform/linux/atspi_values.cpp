// What an element's attributes read as beyond its plain facts (the value of toggles, text and ranges,
// single states, placeholder titles), the session-wide accessibility switch, and raising a top-level.
#include <atspi/atspi-constants.h>
#include <glib.h>

#include <algorithm>

#include "platform/linux/accessibility_timeout.h"
#include "platform/linux/atspi_client.h"
#include "platform/linux/atspi_elements.h"
#include "platform/linux/windows.h"

namespace platform::ax {

namespace {

// At most this much of a text is read for a value; a document is never fetched whole.
constexpr int kTextValueChars = 400;

std::optional<bool> hasState(const AXElementData& e, AtspiStateType state) {
  auto s = statesOf(e);
  if (!s) return std::nullopt;
  return contains(*s, state);
}

bool isToggleRole(std::string_view role) { return role == "AXCheckBox" || role == "AXRadioButton"; }
bool isTextRole(std::string_view role) { return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox"; }
bool isRangeRole(std::string_view role) { return role == "AXSlider" || role == "AXIncrementor"; }

}  // namespace

// A GTK stand-in name for an unnamed widget: GTK 4 names a widget without a label after its class
// ("GtkButton", "AdwTabBar", "EditorSourceView"), which tells a user nothing about what it does. Class
// names of GTK and its companion libraries are recognised by their prefix in every GTK version; an
// application's own classes, in GTK 4, as one identifier of three or more capitalised words (two would
// also catch real labels such as "GitHub").
bool placeholderName(std::string_view name, bool gtk4) {
  if (name.size() < 4 || !std::all_of(name.begin(), name.end(), [](char c) { return g_ascii_isalnum(c); }))
    return false;
  for (std::string_view prefix : {"Gtk", "Adw", "Gdk", "Gsk"})
    if (name.substr(0, 3) == prefix && g_ascii_isupper(name[3])) return true;
  if (!gtk4 || !g_ascii_isupper(name[0])) return false;
  int words = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // A word is a capital followed by a lower-case letter or digit ("PDF" counts as no word).
    if (g_ascii_isupper(name[i]) && i + 1 < name.size() && !g_ascii_isupper(name[i + 1])) ++words;
  }
  return words >= 3;
}

AXError valueOf(const AXElementData& e, std::optional<AXValue>& value) {
  auto role = roleName(e);
  if (!role) return kAXErrorCannotComplete;
  if (isToggleRole(*role) || *role == "AXTableCell") {
    auto states = statesOf(e);
    if (!states) return kAXErrorCannotComplete;
    // A table cell holds a value only when it is a check box (a toggle column).
    if (!isToggleRole(*role) && !contains(*states, ATSPI_STATE_CHECKABLE)) return kAXErrorAttributeUnsupported;
    std::int64_t v = 0;
    if (contains(*states, ATSPI_STATE_INDETERMINATE)) {
      v = 2;
    } else if (contains(*states, ATSPI_STATE_CHECKED) || contains(*states, ATSPI_STATE_PRESSED)) {
      v = 1;
    }
    value = AXValue{v};
    return kAXErrorSuccess;
  }
  if (isTextRole(*role)) {
    // Read once per element: the walk's label and the numbered state both ask for it.
    auto text = cachedRead(e.text, [&]() -> std::optional<std::string> {
      // Qt answers an empty text when the end offset lies beyond the text: the length comes first.
      auto length = intProperty(e, atspi::kTextInterface, "CharacterCount");
      if (!length) return std::nullopt;
      Reply r = ask(e.pid, atspi::method(e.ref, atspi::kTextInterface, "GetText",
                                         g_variant_new("(ii)", 0, std::min(*length, kTextValueChars)), "(s)"));
      if (r.status != CallStatus::ok) return std::nullopt;
      const gchar* chars = nullptr;
      g_variant_get(r.value.get(), "(&s)", &chars);
      return std::string(chars ? chars : "");
    });
    if (!text) return hung(e) ? kAXErrorCannotComplete : kAXErrorAttributeUnsupported;
    value = AXValue{std::move(*text)};
    return kAXErrorSuccess;
  }
  if (isRangeRole(*role)) {
    Reply r = ask(e.pid, atspi::property(e.ref, atspi::kValueInterface, "CurrentValue"));
    if (r.status != CallStatus::ok || !g_variant_is_of_type(r.value.get(), G_VARIANT_TYPE_DOUBLE))
      return hung(e) ? kAXErrorCannotComplete : kAXErrorAttributeUnsupported;
    value = AXValue{g_variant_get_double(r.value.get())};
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError stateAttribute(const AXElementData& e, AtspiStateType state, std::optional<AXValue>& value) {
  auto has = hasState(e, state);
  if (!has) return kAXErrorCannotComplete;
  // Built in place: GCC 12 with the sanitizers warns of an uninitialised variant when it is moved in.
  value.emplace().data.emplace<bool>(*has);
  return kAXErrorSuccess;
}

// Switches toolkit accessibility on for the whole session: browsers and Electron build their tree
// only then. Once per process is enough; it is never switched back off.
AXError switchSessionAccessibilityOn() {
  static const AXError result =
      atspi::enableSessionAccessibility(atspi::kReadTimeoutMs) ? kAXErrorSuccess : kAXErrorCannotComplete;
  return result;
}

AXError raiseWindow(const AXElementData& element) {
  if (element.window == desktop::kNoWindow) return kAXErrorActionUnsupported;
  return desktop::requestActivation(element.window, desktop::kNoWindow) ? kAXErrorSuccess : kAXErrorCannotComplete;
}

}  // namespace platform::ax
