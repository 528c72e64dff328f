#include "platform/dx/Limiter.h"

#include <algorithm>
#include <cmath>

namespace dx {

// Each frame needs a gain of at most ceiling / its peak. The held gain is, at every frame, at
// most the lowest need of the last `window` frames; the applied gain is the mean of the held
// gains of the last `window` frames, so it is at most the need of the frame `window - 1` frames
// back, the one that leaves now. The mean turns every fall into a ramp over the look-ahead, and
// the held gain rises again only at the release rate.
PeakLimiter::PeakLimiter(int rate, int channels, double ceiling, double lookAheadMs,
                         double releaseMs)
    : channels_(std::max(1, channels)),
      window_(std::max(2, int(std::lround(lookAheadMs * rate / 1000.0)))),
      ceiling_(ceiling),
      release_(std::exp(-1000.0 / (std::max(1.0, releaseMs) * rate))),
      minFrame_(size_t(window_)),
      minNeed_(size_t(window_)),
      heldRing_(size_t(window_), 1.0),
      heldSum_(window_),
      delay_(size_t(window_ - 1) * size_t(channels_), 0.0f) {}

void PeakLimiter::Process(float* samples, size_t frames) {
  const size_t w = size_t(window_), ch = size_t(channels_);
  for (size_t f = 0; f < frames; ++f, ++frame_) {
    float* s = samples + f * ch;
    float peak = 0;
    for (size_t c = 0; c < ch; ++c) peak = std::max(peak, std::fabs(s[c]));
    const double need = peak > ceiling_ ? ceiling_ / peak : 1.0;
    // The window's lowest need: the frame that left the window goes from the front, needs no
    // lower than this one from the back.
    if (minCount_ > 0 && minFrame_[minHead_] <= frame_ - window_) {
      minHead_ = (minHead_ + 1) % w;
      --minCount_;
    }
    while (minCount_ > 0 && minNeed_[(minHead_ + minCount_ - 1) % w] >= need) --minCount_;
    minFrame_[(minHead_ + minCount_) % w] = frame_;
    minNeed_[(minHead_ + minCount_) % w] = need;
    ++minCount_;
    held_ = std::min(minNeed_[minHead_], 1.0 - (1.0 - held_) * release_);
    const size_t slot = size_t(frame_ % window_);
    heldSum_ += held_ - heldRing_[slot];
    heldRing_[slot] = held_;
    if (slot == 0) {  // no rounding drift: add the ring up afresh once per window
      heldSum_ = 0;
      for (double g : heldRing_) heldSum_ += g;
    }
    gain_ = heldSum_ / window_;
    // The frame that has waited out the look-ahead leaves; this one takes its place.
    float* waiting = delay_.data() + at_ * ch;
    for (size_t c = 0; c < ch; ++c) {
      const float in = s[c];
      s[c] = float(waiting[c] * gain_);
      waiting[c] = in;
    }
    at_ = (at_ + 1) % (w - 1);
  }
}

}  // namespace dx
