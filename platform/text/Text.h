#pragma once
// Text conversion at the program's edges. Inside the programs text is UTF-8; level files and
// help text are GBK (code page 936); element names in a compound file are UTF-16.
#include <string>
#include <string_view>

namespace text {

std::u16string Utf8ToUtf16(std::string_view utf8);   // invalid sequences become U+FFFD
std::string Utf16ToUtf8(std::u16string_view utf16);  // lone surrogates become U+FFFD
std::string GbkToUtf8(std::string_view gbk);         // undecodable bytes become U+FFFD
std::string Utf8ToGbk(std::string_view utf8);        // unmappable characters become '?'

// Unicode simple upper-case mapping of one UTF-16 code unit (the compound-file name rule).
char16_t SimpleUpper(char16_t c);
// Upper-cases the ASCII letters a-z only; every other byte is left as it is. The one rule for
// every path, name and comparison that ignores ASCII case.
inline constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
std::string AsciiUpper(std::string_view s);

}  // namespace text
