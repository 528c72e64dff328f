#include <gtest/gtest.h>

#include "platform/text/Text.h"

namespace {

struct GbkCase {
  const char* utf8;
  std::string gbk;
};

TEST(TextConversion, GbkAndUtf8RoundTrip) {
  const GbkCase cases[] = {
      {"", ""},
      {"ABC abc 0123\\", "ABC abc 0123\\"},
      {"图库.TIL", "\xCD\xBC\xBF\xE2.TIL"},
      {"Marvolet地图库", "Marvolet\xB5\xD8\xCD\xBC\xBF\xE2"},
      {"确认删除", "\xC8\xB7\xC8\xCF\xC9\xBE\xB3\xFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Utf8ToGbk(c.utf8), c.gbk) << c.utf8;
    EXPECT_EQ(text::GbkToUtf8(c.gbk), c.utf8) << c.utf8;
  }
}

TEST(TextConversion, BadInputIsSubstitutedNotDropped) {
  EXPECT_EQ(text::Utf8ToGbk("a\u263Ab"), "a?b");           // no GBK code for the smiley
  EXPECT_EQ(text::GbkToUtf8("ab\x81"), "ab\uFFFD");        // a lead byte without its trail
  EXPECT_EQ(text::Utf8ToUtf16("a\xC3"), u"a\uFFFD");       // cut-off sequence
  EXPECT_EQ(text::Utf16ToUtf8(std::u16string(u"a") + char16_t(0xD800)), "a\uFFFD");
}

TEST(TextConversion, Utf16KeepsOneUnitPerBmpCharacter) {
  EXPECT_EQ(text::Utf8ToUtf16("0105"), u"0105");
  EXPECT_EQ(text::Utf8ToUtf16("地图"), u"地图");
  EXPECT_EQ(text::Utf8ToUtf16("\U0001F600").size(), 2u);  // outside the BMP: a pair
  EXPECT_EQ(text::Utf16ToUtf8(u"草地\U0001F600"), "草地\U0001F600");
}

TEST(TextCase, SimpleUpperFollowsUnicodeNotJustAscii) {
  const std::pair<char16_t, char16_t> cases[] = {
      {u'a', u'A'}, {u'z', u'Z'}, {u'A', u'A'}, {u'0', u'0'}, {u'_', u'_'},
      {u'\u00E4', u'\u00C4'},  // a with diaeresis
      {u'\u03B1', u'\u0391'},  // Greek alpha
      {u'\u0436', u'\u0416'},  // Cyrillic zhe
      {u'\u00DF', u'\u00DF'},  // sharp s has no single-unit upper case
      {u'地', u'地'},
      {char16_t(0xD83D), char16_t(0xD83D)},  // a surrogate half stays
  };
  for (auto [in, out] : cases) EXPECT_EQ(text::SimpleUpper(in), out) << int(in);
}

TEST(TextCase, AsciiUpperLeavesEveryOtherByte) {
  EXPECT_EQ(text::AsciiUpper("/home/ab/游戏/"), "/HOME/AB/游戏/");
  EXPECT_EQ(text::AsciiUpper("\xC3\xA4"), "\xC3\xA4");
}

}  // namespace
