#include "common/unicode.h"

// Header-only macros of ICU (UTF-8 decoding and UTF-16 encoding); they need none of its library.
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>

#include "common/unicode_icu.h"

// Each function answers plain ASCII (and valid UTF-8, where that is only a change of encoding) itself and
// leaves the rest to ICU: key specs, command words, protocol lines and most typed text are ASCII, and a
// command that only meets such text never loads ICU.
namespace text {
namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Unicode White_Space within ASCII: tab, line feed, vertical tab, form feed, carriage return, space.
bool isAsciiWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string toLowerFull(std::string_view utf8) {
  if (!isAscii(utf8)) return icu_backed::toLowerFull(utf8);
  std::string lower(utf8);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::size_t graphemeCount(std::string_view utf8) { return icu_backed::graphemeCount(utf8); }

std::string graphemePrefix(std::string_view utf8, std::size_t count) { return icu_backed::graphemePrefix(utf8, count); }

std::string truncateWithEllipsis(std::string_view utf8, std::size_t limit) {
  return icu_backed::truncateWithEllipsis(utf8, limit);
}

bool isSingleGrapheme(std::string_view utf8) {
  // One ASCII character is one cluster; "\r\n" is the only ASCII pair that is one, so longer text goes on.
  if (utf8.size() == 1) return static_cast<unsigned char>(utf8[0]) < 0x80 || graphemeCount(utf8) == 1;
  return !utf8.empty() && graphemeCount(utf8) == 1;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Bytes that are not UTF-8 have no canonical form: converting them would turn every bad byte into the
  // same U+FFFD, and different names would match.
  if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
  // ASCII is its own canonical decomposition: different ASCII texts are never equivalent.
  if (isAscii(a) && isAscii(b)) return false;
  return icu_backed::canonicallyEqualValid(a, b);
}

std::string_view trimWhitespace(std::string_view utf8) {
  if (!isAscii(utf8)) return icu_backed::trimWhitespace(utf8);
  while (!utf8.empty() && isAsciiWhitespace(utf8.front())) utf8.remove_prefix(1);
  while (!utf8.empty() && isAsciiWhitespace(utf8.back())) utf8.remove_suffix(1);
  return utf8;
}

bool isValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t size = static_cast<int32_t>(bytes.size());
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  int32_t i = 0;
  while (i < size) {
    UChar32 c;
    U8_NEXT(p, i, size, c);
    if (c < 0) return false;
  }
  return true;
}

std::string repairedUtf8(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  return icu_backed::repairedUtf8(bytes);
}

std::u16string toUtf16(std::string_view utf8) {
  // Valid text is re-encoded here; invalid sequences get ICU's replacement rules.
  if (!isValidUtf8(utf8)) return icu_backed::toUtf16(utf8);
  std::u16string units;
  units.reserve(utf8.size());
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t size = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < size) {
    UChar32 c;
    U8_NEXT(p, i, size, c);
    if (U_IS_BMP(c)) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      units.push_back(static_cast<char16_t>(U16_LEAD(c)));
      units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return units;
}

std::string toUtf8(std::u16string_view utf16) { return icu_backed::toUtf8(utf16); }

std::vector<char32_t> codePointsOfChunk(std::u16string_view units, char16_t& pendingHighSurrogate) {
  std::vector<char32_t> out;
  auto isHigh = [](char16_t u) { return u >= 0xd800 && u <= 0xdbff; };
  auto isLow = [](char16_t u) { return u >= 0xdc00 && u <= 0xdfff; };
  char16_t high = pendingHighSurrogate;
  for (char16_t u : units) {
    if (high) {
      if (isLow(u)) {
        out.push_back(0x10000 + ((char32_t(high) - 0xd800) << 10) + (char32_t(u) - 0xdc00));
        high = 0;
        continue;
      }
      out.push_back(0xfffd);
      high = 0;
    }
    if (isHigh(u)) {
      high = u;
    } else if (isLow(u)) {
      out.push_back(0xfffd);
    } else {
      out.push_back(u);
    }
  }
  pendingHighSurrogate = high;
  return out;
}

}  // namespace text
