#pragma once
// The message loop: hands window events to the game's handlers between ticks, drives the timer
// from idle passes and sleeps (in the event queue) until the next tick is due.
#include <exception>
#include <functional>
#include <string>

#include "platform/dx/Backend.h"
#include "platform/dx/Timer.h"

namespace dx {

class TApplication {
 public:
  TApplication(Backend& backend, TDXTimer& timer);

  std::string Title = "Marvolet";
  // Every key that goes down, auto-repeats included (virtual key code).
  std::function<void(int key, TShiftState shift)> OnKeyDown;
  // A mouse button that goes down on the display, at display pixels.
  std::function<void(TMouseButton button, TShiftState shift, int x, int y)> OnMouseDown;
  // A quit request (window close, Alt+F4, SIGTERM), before the loop ends.
  std::function<void()> OnClose;
  // An error that escaped a handler or a tick; the loop goes on. Unset: the message goes to
  // standard error.
  std::function<void(const std::exception&)> OnException;

  bool Terminated() const { return terminated_; }
  void Terminate() { terminated_ = true; }

  // Handles every pending event without waiting.
  void ProcessMessages();
  // One pass of the loop: pending events, then the timer's idle pass; when no tick ran, waits
  // for an event at most until the next tick is due (or a short while when the timer is off).
  void HandleMessage();
  // Passes until terminated.
  void Run();

 private:
  void Dispatch(const Event& e);
  void DispatchEvent(const Event& e);
  void Report(const std::exception& e);
  Backend& backend_;
  TDXTimer& timer_;
  bool terminated_ = false;
};

}  // namespace dx
