// What every Linux clipboard offers, as the clipboard service names it: the X selection's targets and the
// Wayland selection's MIME types are the same names (Xwayland and toolkits pass the X ones on).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop {

// The offered names as the platform's types, in offer order, each once: the text names as the string
// type, file lists as the file URL type, PNG and TIFF as theirs, any other name as it is; names that
// describe the X selection protocol (TARGETS, MULTIPLE, ...) rather than content are left out.
std::vector<std::string> clipboardTypeNames(const std::vector<std::string>& offered);

// Latin-1 text (the X STRING target) as UTF-8.
std::string latin1ToUtf8(std::string_view latin1);

}  // namespace platform::desktop
