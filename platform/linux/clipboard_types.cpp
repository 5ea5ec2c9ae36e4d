#include "platform/linux/clipboard_types.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "platform/clipboard.h"

namespace platform::desktop {
namespace {

bool isProtocolTarget(std::string_view name) {
  static constexpr std::string_view protocol[] = {"TARGETS", "MULTIPLE",         "TIMESTAMP",      "SAVE_TARGETS",
                                                  "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY"};
  return std::find(std::begin(protocol), std::end(protocol), name) != std::end(protocol);
}

std::string platformType(const std::string& name) {
  if (name == "UTF8_STRING" || name == "STRING" || name == "text/plain" || name == "text/plain;charset=utf-8")
    return std::string(kPasteboardTypeString);
  if (name == "text/uri-list" || name == "x-special/gnome-copied-files" || name == "x-special/mate-copied-files")
    return std::string(kPasteboardTypeFileURL);
  if (name == "image/png") return std::string(kPasteboardTypePNG);
  if (name == "image/tiff") return std::string(kPasteboardTypeTIFF);
  return name;
}

}  // namespace

std::vector<std::string> clipboardTypeNames(const std::vector<std::string>& offered) {
  std::vector<std::string> types;
  std::unordered_set<std::string> seen;
  for (const std::string& name : offered) {
    if (isProtocolTarget(name)) continue;
    std::string type = platformType(name);
    if (seen.insert(type).second) types.push_back(std::move(type));
  }
  return types;
}

std::string latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xc0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
    }
  }
  return out;
}

}  // namespace platform::desktop
