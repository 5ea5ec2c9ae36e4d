// The label an observed element is answered with: what a user reads on or next to it, never an icon
// name or a widget's internal id.
#pragma once

#include <string>
#include <string_view>

#include "platform/accessibility.h"

namespace deskhand {

// A developer's identifier rather than text for people: one token of lower-case ASCII words joined by
// '-' or '_' ("pan-down-symbolic", "page-label-entry", "edit_copy"), or any token ending in "-symbolic".
bool internalName(std::string_view text);

// The element's label, at most 60 characters plus an ellipsis: its title, the title of the element that
// labels it (fields, sliders, check boxes and the like, the controls a label sits beside), the text of a label inside
// it (up to three levels down), its description, its text value, its help tag; the first of these that is not empty and
// not an internal name.
std::string readLabel(const platform::AXUIElement& element, const std::string& role);

}  // namespace deskhand
