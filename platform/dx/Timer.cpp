/*
 * Drives TDXTimer from an injected millisecond clock; a tick fires only from Idle, and MsUntilDue
 * lets the caller sleep until the next one.
 */
#include "platform/dx/Timer.h"

#include <algorithm>

namespace dx {

void TDXTimer::SetEnabled(bool enabled) {
  // The start time resets only on a false-to-true change, so enabling a timer that is already
  // enabled keeps its phase.
  if (enabled && !enabled_) last_ = clock_.NowMs();
  enabled_ = enabled;
}

void TDXTimer::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active) {
    if (OnActivate) OnActivate();
  } else {
    if (OnDeactivate) OnDeactivate();
  }
}

bool TDXTimer::Idle() {
  if (!Running()) return false;
  const uint32_t now = clock_.NowMs();
  const uint32_t elapsed = now - last_;  // wraps correctly across the 49-day clock turn
  // An Interval of 0 or less counts as 1 ms.
  const uint32_t interval = uint32_t(std::max(Interval, 1));
  if (elapsed < interval) return false;
  // The next interval counts from now, so missed ticks are dropped and only reported. For example,
  // Interval 33 with 100 ms elapsed calls OnTimer(3).
  last_ = now;
  if (OnTimer) OnTimer(int(std::max<uint32_t>(elapsed / interval, 1)));
  return true;
}

int64_t TDXTimer::MsUntilDue() {
  if (!Running()) return -1;
  const uint32_t elapsed = clock_.NowMs() - last_;
  const uint32_t interval = uint32_t(std::max(Interval, 1));
  return elapsed >= interval ? 0 : int64_t(interval - elapsed);
}

}  // namespace dx
