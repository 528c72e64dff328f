#pragma once
// A look-ahead peak limiter for the mixed output. Every sound plays at its own level; only when
// their sum would pass the ceiling does the gain fall, within the look-ahead, so that no sample
// leaves above the ceiling. It comes back with the release time, so peaks neither click nor
// pump. Below the ceiling the samples pass unchanged, only delayed by the look-ahead.
#include <cstddef>
#include <vector>

namespace dx {

class PeakLimiter {
 public:
  // ceiling: the largest output sample, as a share of full scale.
  PeakLimiter(int rate, int channels, double ceiling, double lookAheadMs, double releaseMs);

  // Limits `frames` frames of interleaved samples (full scale 1) in place; each frame comes out
  // LatencyFrames() frames later than it went in (silence before the first).
  void Process(float* samples, size_t frames);

  int LatencyFrames() const { return window_ - 1; }
  double Ceiling() const { return ceiling_; }
  // The gain applied to the last frame that came out.
  double Gain() const { return gain_; }

 private:
  int channels_;
  int window_;            // look-ahead frames; the gain reaches any frame's need within them
  double ceiling_;
  double release_;        // per frame, the share of the way back to 1 still left
  // The lowest gain that the frames of the look-ahead window need: a queue of (frame, need)
  // rising from the front.
  std::vector<long long> minFrame_;
  std::vector<double> minNeed_;
  size_t minHead_ = 0, minCount_ = 0;
  long long frame_ = 0;
  double held_ = 1;       // the window's need, let back up at the release rate
  // The applied gain is the mean of the held gains of the last window_ frames.
  std::vector<double> heldRing_;
  double heldSum_;
  // The frames waiting out the look-ahead.
  std::vector<float> delay_;
  size_t at_ = 0;
  double gain_ = 1;
};

}  // namespace dx
