/*
 * Converts text between UTF-8, UTF-16 and GBK through ICU, and upper-cases single characters. Each
 * conversion sizes its output for the worst case, converts in one call, then shrinks the output to
 * the length ICU reports. Empty input and any ICU failure both give an empty string. GBK always
 * passes through UTF-16, using one converter per thread.
 */
#include "platform/text/Text.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace text {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// One GBK converter per thread; ucnv_open is cheap but not free, and tile names are converted
// on every library call.
UConverter* Gbk() {
  // Initialized once per thread; if ucnv_open fails, the pointer stays null for that thread and
  // both GBK functions return empty strings.
  thread_local std::unique_ptr<UConverter, ConverterCloser> conv = [] {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open("windows-936-2000", &err);
    if (U_FAILURE(err)) return std::unique_ptr<UConverter, ConverterCloser>();
    err = U_ZERO_ERROR;
    // Characters with no GBK mapping come out as '?'.
    ucnv_setSubstChars(c, "?", 1, &err);
    return std::unique_ptr<UConverter, ConverterCloser>(c);
  }();
  return conv.get();
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::u16string out(utf8.size(), u'\0');  // never more code units than bytes
  int32_t len = 0;
  UErrorCode err = U_ZERO_ERROR;
  // Example: a 4-byte UTF-8 sequence becomes a surrogate pair of 2 units, so the output never
  // needs more units than the input has bytes.
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &len, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                       &err);
  if (U_FAILURE(err)) return {};
  out.resize(len);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  // Three bytes per unit covers the worst case: a BMP character takes at most 3 bytes, a surrogate
  // pair 4 bytes for 2 units, and a lone surrogate's U+FFFD 3 bytes.
  std::string out(utf16.size() * 3, '\0');
  int32_t len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len,
                     reinterpret_cast<const UChar*>(utf16.data()),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return {};
  out.resize(len);
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  if (gbk.empty()) return {};
  UConverter* conv = Gbk();
  if (!conv) return {};
  // The converter is shared by every call on this thread, so state left by an earlier input is
  // cleared first.
  ucnv_resetToUnicode(conv);
  // Each GBK byte yields at most one UTF-16 unit; the extra unit leaves room for the terminator
  // ucnv_toUChars writes.
  std::u16string wide(gbk.size() + 1, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = ucnv_toUChars(conv, reinterpret_cast<UChar*>(wide.data()),
                              static_cast<int32_t>(wide.size()), gbk.data(),
                              static_cast<int32_t>(gbk.size()), &err);
  if (U_FAILURE(err)) return {};
  wide.resize(len);
  return Utf16ToUtf8(wide);
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (utf8.empty()) return {};
  UConverter* conv = Gbk();
  if (!conv) return {};
  ucnv_resetFromUnicode(conv);
  std::u16string wide = Utf8ToUtf16(utf8);
  // Allows four bytes per UTF-16 unit plus spare room.
  std::string out(wide.size() * 4 + 4, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(wide.data()),
                                static_cast<int32_t>(wide.size()), &err);
  if (U_FAILURE(err)) return {};
  out.resize(len);
  return out;
}

char16_t SimpleUpper(char16_t c) {
  // ASCII follows the same rule as paths and needs no ICU call.
  if (c < 0x80) return char16_t(AsciiUpper(char(c)));
  if (c >= 0xD800 && c <= 0xDFFF) return c;  // a surrogate half has no case
  UChar32 up = u_toupper(c);
  // u_toupper works on code points; a result outside the BMP cannot fit in one code unit, so the
  // character is kept as it is.
  return up <= 0xFFFF ? static_cast<char16_t>(up) : c;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = AsciiUpper(ch);
  return out;
}

}  // namespace text
