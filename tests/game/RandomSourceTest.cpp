// The game's random generator: its sequence for known seeds, as reals and as integers in a range.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/RandomSource.h"

namespace {

// Seeds after each step of seed := seed x 134775813 + 1 (mod 2^32), worked out by hand.
TEST(LcgRandom, FollowsTheSequenceOfItsSeed) {
  const struct {
    uint32_t seed;
    std::vector<uint32_t> seeds;
  } table[] = {
      {0, {1, 134775814, 3698175007u, 870078620, 1172187917, 2884733762u}},
      {0xFFFFFFFFu, {4160191484u, 866343917, 2231304098u, 567969323}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.seed);
    TLcgRandom r;
    r.Randomize(row.seed);
    for (uint32_t want : row.seeds) {
      r.Random();
      EXPECT_EQ(r.Seed(), want);
    }
  }
}

TEST(LcgRandom, RealsAndIntegersComeFromTheNewSeed) {
  TLcgRandom reals;
  reals.Randomize(4242);
  for (double want : {0.11370246740989387, 0.485274450853467, 0.6419045573566109})
    EXPECT_DOUBLE_EQ(reals.Random(), want);

  const struct {
    uint32_t seed;
    int32_t range;
    std::vector<int32_t> values;
  } table[] = {
      {4242, 100, {11, 48, 64, 58, 69, 40, 76, 86}},
      {12345, INT32_MAX, {827533966, 621383883, 171229689, 1188868577, 1360806764}},
      {4242, 1, {0, 0, 0}},
      {4242, 0, {0, 0}},   // no range: 0, and the draw still counts
      {4242, -5, {0, 0}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.range);
    TLcgRandom r;
    r.Randomize(row.seed);
    for (int32_t want : row.values) EXPECT_EQ(r.Random(row.range), want);
  }
  TLcgRandom r;
  r.Randomize(0);
  r.Random(0);
  EXPECT_EQ(r.Seed(), 1u);
}

}  // namespace
