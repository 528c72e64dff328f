/*
 * Runs the game's event loop over a Backend: each pass hands pending events to the handlers, then
 * lets the timer run a tick, and otherwise sleeps in the event queue until a tick is due. The
 * timer's active state follows window focus, and a Quit event ends the loop after OnClose.
 */
#include "platform/dx/Application.h"

#include <algorithm>
#include <cstdio>

namespace dx {

TApplication::TApplication(Backend& backend, TDXTimer& timer) : backend_(backend), timer_(timer) {
  // The timer starts paused when the window does not yet have the focus.
  timer_.SetActive(backend_.IsActive());
}

void TApplication::Report(const std::exception& e) {
  if (OnException) OnException(e);
  else std::fprintf(stderr, "%s\n", e.what());
}

void TApplication::Dispatch(const Event& e) {
  // A throwing handler is reported and the loop goes on.
  try {
    DispatchEvent(e);
  } catch (const std::exception& ex) {
    Report(ex);
  }
}

void TApplication::DispatchEvent(const Event& e) {
  switch (e.kind) {
    case Event::KeyDown:
      if (OnKeyDown) OnKeyDown(e.key, e.shift);
      break;
    case Event::MouseDown:
      if (OnMouseDown) OnMouseDown(e.button, e.shift, e.x, e.y);
      break;
    case Event::Activate:
      timer_.SetActive(true);
      break;
    case Event::Deactivate:
      timer_.SetActive(false);
      break;
    case Event::Quit:
      if (OnClose) OnClose();
      terminated_ = true;
      break;
    default:
      break;
  }
}

void TApplication::ProcessMessages() {
  Event e;
  while (!terminated_ && backend_.PollEvent(e)) Dispatch(e);
}

void TApplication::HandleMessage() {
  ProcessMessages();
  if (terminated_) return;
  try {
    if (timer_.Idle()) return;
  } catch (const std::exception& ex) {
    Report(ex);
    return;
  }
  // Nothing was due: sleep in the event queue until the next tick (or an event) comes.
  int64_t wait = timer_.MsUntilDue();
  // A negative wait (timer off) becomes 10 ms; the wait is capped at 100 ms, so 250 ms until due
  // waits 100 and the next pass checks again.
  if (wait < 0) wait = 10;
  if (wait == 0) return;
  Event e;
  if (backend_.WaitEvent(e, uint32_t(std::min<int64_t>(wait, 100)))) Dispatch(e);
}

void TApplication::Run() {
  while (!terminated_) HandleMessage();
}

}  // namespace dx
