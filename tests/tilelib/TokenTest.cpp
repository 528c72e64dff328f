// Splitting texts into tokens: every token by index, the count, and the indexes with no token.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tilelib/utPublic.h"

namespace {

// One text split at a separator, with the tokens it must give in order; token i (counted from 1)
// is tokens[i - 1].
struct TokenCase {
  std::string source, separator;
  std::vector<std::string> tokens;
};

TEST(Tokens, TokensCountAndMissingIndexes) {
  // An empty separator leaves the whole text as one token. Separators match left to right without
  // overlap: "a---b" at "--" gives "a" and "-b". Matching is case-sensitive, so "X" does not split
  // "aXbxc".
  const std::vector<TokenCase> cases = {
      {"abc", "\\", {"abc"}},
      {"", "\\", {""}},
      {"Cat\\Grp\\0001", "\\", {"Cat", "Grp", "0001"}},
      {"a\\b\\c\\d", "\\", {"a", "b", "c", "d"}},
      {"a\\\\b", "\\", {"a", "", "b"}},
      {"\\a", "\\", {"", "a"}},
      {"Cat\\Grp\\", "\\", {"Cat", "Grp", ""}},
      {"\\", "\\", {"", ""}},
      {"abc", "", {"abc"}},
      {"", "", {""}},
      {"a--b--c", "--", {"a", "b", "c"}},
      {"a---b", "--", {"a", "-b"}},
      {"---", "--", {"", "-"}},
      {"----", "--", {"", "", ""}},
      {"aXbxc", "x", {"aXb", "c"}},
      {"a", "abc", {"a"}},
      {"abcab", "ab", {"", "c", ""}},
      {"图库\\砖墙\\0507", "\\", {"图库", "砖墙", "0507"}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE("\"" + c.source + "\" at \"" + c.separator + "\"");
    const int32_t n = int32_t(c.tokens.size());
    EXPECT_EQ(TokenCount(c.source, c.separator), n);
    for (int32_t i = 1; i <= n; ++i) EXPECT_EQ(GetToken(c.source, c.separator, i), c.tokens[size_t(i - 1)]) << i;
    // Indexes outside 1..n must give an empty string; this includes both int32 extremes and n + 1.
    for (int32_t i : {0, -1, INT32_MIN, n + 1, INT32_MAX}) EXPECT_EQ(GetToken(c.source, c.separator, i), "") << i;
  }
}

}  // namespace
