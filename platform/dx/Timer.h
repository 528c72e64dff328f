#pragma once
// The game timer: fires at most once per Interval milliseconds of the injected clock, measured
// from the start of the previous tick, never catching up; only while enabled and, with
// ActiveOnly, while the application is active.
#include <cstdint>
#include <functional>

#include "platform/dx/Backend.h"

namespace dx {

class TDXTimer {
 public:
  explicit TDXTimer(Clock& clock) : clock_(clock) {}

  int Interval = 33;
  bool ActiveOnly = true;
  std::function<void(int lagCount)> OnTimer;  // lagCount: elapsed ms div Interval, at least 1
  std::function<void()> OnActivate;
  std::function<void()> OnDeactivate;

  bool Enabled() const { return enabled_; }
  // Enabling starts the interval from now; disabling stops the ticks at once.
  void SetEnabled(bool enabled);

  // Application activation (focus); fires OnActivate/OnDeactivate on a change.
  void SetActive(bool active);
  bool Active() const { return active_; }
  bool Running() const { return enabled_ && (active_ || !ActiveOnly); }

  // One idle pass: when running and at least Interval ms have passed since the last tick's
  // start, records the time and fires OnTimer once. True when it fired.
  bool Idle();
  // Milliseconds until the next tick is due (0 when due now); -1 when the timer is not running.
  int64_t MsUntilDue();

 private:
  Clock& clock_;
  bool enabled_ = false;
  bool active_ = true;
  uint32_t last_ = 0;
};

}  // namespace dx
