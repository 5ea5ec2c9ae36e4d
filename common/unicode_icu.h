// The parts of the Unicode text functions (common/unicode.h) that need ICU's data and code. common/unicode.cpp
// answers what it can without them (ASCII text, valid UTF-8 conversions) and calls these for the rest,
// so that a program whose text is plain never loads ICU (on Linux they live in a module opened on first
// use). Same contracts as the functions of the same names in unicode.h, with the preconditions noted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text::icu_backed {

std::string toLowerFull(std::string_view utf8);
std::size_t graphemeCount(std::string_view utf8);
std::string graphemePrefix(std::string_view utf8, std::size_t count);
std::string truncateWithEllipsis(std::string_view utf8, std::size_t limit);
// Both texts valid UTF-8.
bool canonicallyEqualValid(std::string_view a, std::string_view b);
std::string_view trimWhitespace(std::string_view utf8);
// Every invalid sequence replaced by U+FFFD, whatever the text.
std::string repairedUtf8(std::string_view bytes);
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

}  // namespace text::icu_backed
