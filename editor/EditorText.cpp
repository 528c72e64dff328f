/*
 * String helpers behind the editor's edits: trimming, strict integer parsing, case-blind library
 * file lookup, name checks and error-text translation.
 */
#include "editor/EditorText.h"

#include "platform/image/Dib.h"
#include "platform/text/Text.h"
#include "tilelib/FixedNames.h"

#include <climits>

namespace editortext {

// Bytes up to 0x20 count as blanks; UTF-8 lead and continuation bytes are 0x80 or more and stay.
std::string Trim(const std::string& s) {
  size_t first = 0, last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

// Only spaces are skipped, not tabs; any trailing non-digit gives fallback.
int32_t IntDef(const std::string& s, int32_t fallback) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return fallback;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return fallback;
    value = value * 10 + (s[i] - '0');
    // Stopping just past 2147483648 keeps int64 from overflowing; that bound admits "-2147483648",
    // and the range check rejects "+2147483648".
    if (value > int64_t(INT32_MAX) + 1) return fallback;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return fallback;
  return int32_t(value);
}

std::string AsciiUpper(std::string s) { return text::AsciiUpper(s); }

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LibraryFileFor(const std::string& chosen) {
  const std::string found = FindFileIgnoringCase(chosen);
  return found.empty() ? chosen : found;
}

NameFault CheckName(const std::string& name) {
  // The explicit length 5 keeps the NUL in the set; a plain literal would end before it.
  if (name.find_first_of(std::string("\\/:!\0", 5)) != std::string::npos)
    return NameFault::ForbiddenChar;
  // Counted in UTF-16 units, so a Chinese character counts one unit and a character outside the
  // BMP counts two.
  if (Q(name).size() > kMaxNameUnits) return NameFault::TooLong;
  return NameFault::None;
}

std::string ChineseErrorText(const std::string& text) {
  static const std::pair<const char*, const char*> kTexts[] = {
      {image::kStreamReadError, "读取数据流出错"},
      {image::kBitmapInvalid, "位图图像无效"},
  };
  for (const auto& [english, chinese] : kTexts)
    if (text == english) return chinese;
  return text;
}

}  // namespace editortext
