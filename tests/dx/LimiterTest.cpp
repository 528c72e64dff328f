// The output limiter on its own: quiet input passes untouched (only delayed), loud input of any
// shape leaves no sample above the ceiling, the gain moves without steps and comes back slowly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/dx/Limiter.h"

namespace dx {
namespace {

constexpr int kRate = 44100;
constexpr double kCeiling = 0.891, kLookAheadMs = 2, kReleaseMs = 150;

// Interleaved stereo frames, left and right from the same function of the frame index.
std::vector<float> Stereo(size_t frames, const std::function<double(size_t)>& left,
                          const std::function<double(size_t)>& right) {
  std::vector<float> s(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    s[2 * i] = float(left(i));
    s[2 * i + 1] = float(right(i));
  }
  return s;
}

double Sine(size_t i, double hz, double level) {
  return level * std::sin(2 * M_PI * hz * double(i) / kRate);
}

TEST(Limiter, BelowTheCeilingSamplesPassUnchangedOnlyDelayed) {
  PeakLimiter limiter(kRate, 2, kCeiling, kLookAheadMs, kReleaseMs);
  const size_t frames = kRate / 2;
  const std::vector<float> in = Stereo(frames, [](size_t i) { return Sine(i, 440, 0.89); },
                                       [](size_t i) { return Sine(i, 97, -0.5); });
  std::vector<float> out = in;
  // In blocks of odd sizes, as the device asks for them.
  for (size_t at = 0; at < frames;) {
    const size_t n = std::min<size_t>(frames - at, 1 + at % 700);
    limiter.Process(out.data() + 2 * at, n);
    at += n;
  }
  const size_t delay = size_t(limiter.LatencyFrames());
  EXPECT_EQ(delay, size_t(std::lround(kLookAheadMs * kRate / 1000)) - 1);
  for (size_t i = 0; i < 2 * delay; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  for (size_t i = 2 * delay; i < out.size(); ++i) ASSERT_EQ(out[i], in[i - 2 * delay]) << i;
  EXPECT_EQ(limiter.Gain(), 1.0);
}

// Loud input of every shape: a sudden loud sine, a lone spike, a square, a step that holds, the
// loudness on one channel only. No sample leaves above the ceiling; the gain changes by at most
// one look-ahead's share per frame (a ramp, not a step); a held loud part comes out close to the
// ceiling, not far below it.
TEST(Limiter, LoudInputNeverLeavesAboveTheCeilingAndTheGainRamps) {
  const size_t n = kRate;
  const size_t loudFrom = n / 4;
  struct Case {
    std::string name;
    std::function<double(size_t)> left, right;
    bool held;  // loud for long enough that the output should reach the ceiling
  };
  const std::vector<Case> cases = {
      {"sine from 0.3 to 3.0", [&](size_t i) { return Sine(i, 330, i < loudFrom ? 0.3 : 3.0); },
       [&](size_t i) { return Sine(i, 331, i < loudFrom ? 0.3 : 2.5); }, true},
      {"one spike of 8", [&](size_t i) { return i == loudFrom ? 8.0 : Sine(i, 200, 0.2); },
       [&](size_t i) { return Sine(i, 200, 0.2); }, false},
      {"square of 1.5", [&](size_t i) { return (i / 50) % 2 ? 1.5 : -1.5; },
       [&](size_t i) { return (i / 50) % 2 ? -1.5 : 1.5; }, true},
      {"step to 4 that holds", [&](size_t i) { return i < loudFrom ? 0.1 : 4.0; },
       [&](size_t) { return 0.0; }, true},
      {"right channel only", [&](size_t i) { return Sine(i, 50, 0.1); },
       [&](size_t i) { return Sine(i, 1000, 1.0 + double(i) / n * 6); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeakLimiter limiter(kRate, 2, kCeiling, kLookAheadMs, kReleaseMs);
    std::vector<float> s = Stereo(n, c.left, c.right);
    const double window = std::lround(kLookAheadMs * kRate / 1000);
    double gain = 1, steepest = 0, peak = 0;
    for (size_t i = 0; i < n; ++i) {
      limiter.Process(s.data() + 2 * i, 1);
      steepest = std::max(steepest, std::fabs(limiter.Gain() - gain));
      gain = limiter.Gain();
      peak = std::max({peak, double(std::fabs(s[2 * i])), double(std::fabs(s[2 * i + 1]))});
    }
    EXPECT_LE(peak, kCeiling * (1 + 1e-6));
    EXPECT_LE(steepest, 1.0 / window + 1e-9);
    if (c.held) {
      EXPECT_GT(peak, 0.98 * kCeiling);
    }
  }
}

// After a loud part the gain comes back over the release time: 100 ms after the last loud
// frame has left it has made up less than two thirds of the way, after a second all of it.
TEST(Limiter, TheGainComesBackOverTheReleaseTime) {
  PeakLimiter limiter(kRate, 1, kCeiling, kLookAheadMs, kReleaseMs);
  const size_t loud = kRate / 10, quiet = kRate;
  std::vector<float> s(loud + quiet);
  for (size_t i = 0; i < s.size(); ++i) s[i] = float(Sine(i, 250, i < loud ? 2.0 : 0.1));
  limiter.Process(s.data(), loud + size_t(limiter.LatencyFrames()));
  const double low = limiter.Gain();
  EXPECT_NEAR(low, kCeiling / 2.0, 0.01);
  limiter.Process(s.data() + loud + limiter.LatencyFrames(), kRate / 10);
  const double after100ms = limiter.Gain();
  EXPECT_GT(after100ms, low);
  EXPECT_LT(after100ms - low, (1 - low) * (1 - std::exp(-1.0)));
  limiter.Process(s.data() + loud + limiter.LatencyFrames() + kRate / 10,
                  quiet - kRate / 10 - size_t(limiter.LatencyFrames()));
  EXPECT_GT(limiter.Gain(), 0.99);
}

}  // namespace
}  // namespace dx
