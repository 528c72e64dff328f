// The built-in sounds: the names the game plays, and wave files any player can read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/builtin/BuiltinArt.h"

namespace {

// Builds a little-endian 16-bit value from two bytes, low byte first; it does no bounds check, so
// callers must know that at + 1 lies inside the buffer.
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
// Joins two 16-bit halves, the low half from at and the high half from at + 2.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
// Compares four bytes against the tag, and gives false instead of reading past the end when fewer
// than four bytes remain.
bool Tag(const std::vector<uint8_t>& b, size_t at, const char* t) {
  return at + 4 <= b.size() && std::memcmp(&b[at], t, 4) == 0;
}

// Ok becomes true only once a data chunk has been read; otherwise Why holds the first fault found.
struct Parsed {
  bool Ok = false;
  std::string Why;
  uint32_t Rate = 0;
  std::vector<int16_t> Samples;
};

// Walks the RIFF chunks as a strict reader would.
Parsed Parse(const std::vector<uint8_t>& b) {
  Parsed r;
  // The comma expression sets Why and then returns r, so Ok stays false.
  if (b.size() < 12 || !Tag(b, 0, "RIFF") || !Tag(b, 8, "WAVE")) return r.Why = "no RIFF WAVE header", r;
  // The size field counts every byte after the first eight, so a 46-byte file must store 38.
  if (Le32(b, 4) != b.size() - 8) return r.Why = "RIFF size does not match the file", r;
  bool fmt = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size = Le32(b, at + 4);
    // Checking that the chunk fits first makes every later fixed-offset read inside the chunk land
    // within the buffer.
    if (at + 8 + size > b.size()) return r.Why = "chunk runs past the end", r;
    if (Tag(b, at, "fmt ")) {
      if (size < 16) return r.Why = "short fmt chunk", r;
      // Fields sit at fixed offsets from the chunk tag: format +8, channels +10, rate +12, byte
      // rate +16, block align +20, bits +22.
      uint32_t format = Le16(b, at + 8), channels = Le16(b, at + 10), bits = Le16(b, at + 22);
      r.Rate = Le32(b, at + 12);
      if (format != 1 || channels != 1 || bits != 16) return r.Why = "not 16-bit mono PCM", r;
      // For 16-bit mono the byte rate is twice the sample rate (22050 gives 44100) and each frame
      // is 2 bytes.
      if (Le32(b, at + 16) != r.Rate * 2 || Le16(b, at + 20) != 2) return r.Why = "byte rate or block align wrong", r;
      fmt = true;
    } else if (Tag(b, at, "data")) {
      if (!fmt) return r.Why = "data before fmt", r;
      if (size % 2) return r.Why = "odd data size", r;
      // The cast to int16_t turns values above 0x7FFF into negative samples.
      for (size_t i = 0; i < size; i += 2) r.Samples.push_back(int16_t(Le16(b, at + 8 + i)));
      r.Ok = true;
      return r;
    }
    // Odd-sized chunks are followed by one pad byte, so a 7-byte chunk advances 8 + 7 + 1 = 16.
    at += 8 + size + (size & 1);
  }
  r.Why = "no data chunk";
  return r;
}

TEST(BuiltinSounds, ListHoldsTheSevenItemsWithTheirLimits) {
  struct Want {
    const char* Name;
    int MaxPlaying;
  };
  // The list is compared by position, so its order must match MakeBuiltinSounds.
  const Want want[] = {{"SceneMov", 0}, {"kan!!", 0}, {"吃宝", 0}, {"飞机声", 2}, {"Hum", 0}, {"短爆炸声0", 0}, {"GemBorn", 0}};
  std::vector<BuiltinSound> got = MakeBuiltinSounds();
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Name, want[i].Name);
    EXPECT_EQ(got[i].MaxPlayingCount, want[i].MaxPlaying) << want[i].Name;
    EXPECT_FALSE(got[i].Looped) << want[i].Name;
  }
}

TEST(BuiltinSounds, EachIsAValidAudibleWaveWithoutClicks) {
  for (const BuiltinSound& s : MakeBuiltinSounds()) {
    SCOPED_TRACE(s.Name);
    Parsed p = Parse(s.Wav);
    ASSERT_TRUE(p.Ok) << p.Why;
    EXPECT_TRUE(p.Rate == 22050 || p.Rate == 44100) << p.Rate;
    ASSERT_FALSE(p.Samples.empty());
    int peak = 0;
    for (int16_t v : p.Samples) peak = std::max(peak, std::abs(int(v)));
    // Out of a full scale of 32767.
    EXPECT_GT(peak, 3000) << "too quiet to hear";
    // Starting and stopping at silence: no click when a copy starts or is cut off at its end.
    EXPECT_LT(std::abs(int(p.Samples.front())), 200);
    EXPECT_LT(std::abs(int(p.Samples.back())), 200);
  }
}

TEST(BuiltinSounds, EngineHumIsShortBecauseItStartsEveryTick) {
  for (const BuiltinSound& s : MakeBuiltinSounds())
    if (s.Name == "Hum") {
      Parsed p = Parse(s.Wav);
      ASSERT_TRUE(p.Ok);
      // For example, 4410 samples at 22050 Hz last 0.2 s.
      double seconds = double(p.Samples.size()) / p.Rate;
      EXPECT_GT(seconds, 0.06);
      EXPECT_LT(seconds, 0.4);
    }
}

TEST(BuiltinSounds, ReaderRejectsDamagedWaves) {
  // The checker itself must catch the faults it is there for.
  std::vector<uint8_t> good = MakeBuiltinSounds()[0].Wav;
  ASSERT_TRUE(Parse(good).Ok);
  struct Damage {
    const char* What;
    void (*Apply)(std::vector<uint8_t>&);
  };
  // Offsets 22 and 34 are the channel count and bit depth only when fmt is the first chunk,
  // starting at byte 12; cutting 3 bytes breaks the RIFF size check.
  const Damage cases[] = {
      {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }},
      {"stereo", [](std::vector<uint8_t>& b) { b[22] = 2; }},
      {"8-bit", [](std::vector<uint8_t>& b) { b[34] = 8; }},
      {"not RIFF", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
  };
  for (const Damage& d : cases) {
    std::vector<uint8_t> b = good;
    d.Apply(b);
    EXPECT_FALSE(Parse(b).Ok) << d.What;
  }
}

}  // namespace
