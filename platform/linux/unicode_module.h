// The Unicode module (libvelmora-unicode.so): the ICU-backed text functions, which a program loads only
// when it meets text that needs them (see common/unicode.cpp). One line per function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/unicode_icu.h"
#include "platform/linux/module.h"

// clang-format off
#define VELMORA_UNICODE_FUNCTIONS(X)                                                                          \
  X(std::string, text::icu_backed, toLowerFull, (std::string_view utf8), (utf8))                              \
  X(std::size_t, text::icu_backed, graphemeCount, (std::string_view utf8), (utf8))                            \
  X(std::string, text::icu_backed, graphemePrefix, (std::string_view utf8, std::size_t count), (utf8, count)) \
  X(std::string, text::icu_backed, truncateWithEllipsis, (std::string_view utf8, std::size_t limit),          \
    (utf8, limit))                                                                                            \
  X(bool, text::icu_backed, canonicallyEqualValid, (std::string_view a, std::string_view b), (a, b))          \
  X(std::string_view, text::icu_backed, trimWhitespace, (std::string_view utf8), (utf8))                      \
  X(std::string, text::icu_backed, repairedUtf8, (std::string_view bytes), (bytes))                           \
  X(std::u16string, text::icu_backed, toUtf16, (std::string_view utf8), (utf8))                               \
  X(std::string, text::icu_backed, toUtf8, (std::u16string_view utf16), (utf16))
// clang-format on

namespace platform::modules {
VELMORA_MODULE_TABLE(UnicodeModule, VELMORA_UNICODE_FUNCTIONS)
inline constexpr const char* kUnicodeModuleFile = "libvelmora-unicode.so";
}  // namespace platform::modules
