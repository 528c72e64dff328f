#pragma once
// What the platform layer needs of the machine, behind small interfaces with two
// implementations: the real one (SDL2 window and SDL2_mixer, SdlBackend.h) and a headless one
// (no window, scripted input, recorded sound, manual clock, Headless.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dx/Types.h"

struct SDL_Surface;

namespace dx {

// The millisecond clock and the thread's sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// A sound device. A wave is a loaded WAV image; a voice is one playing copy of a wave. Every
// voice sounds at its wave's own level; the device keeps their sum below full scale.
// Every call is harmless when the device is closed or failed.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual bool Open() = 0;  // false: no usable device
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Loads a WAV file image; a wave id >= 0, or -1 when the device is closed or the bytes are no
  // playable wave. Ids are valid until Close().
  virtual int LoadWave(const std::vector<uint8_t>& wav, const std::string& name) = 0;
  virtual void FreeWave(int wave) = 0;
  // Plays the wave from its start, once or looped; a voice id > 0, or 0 when nothing plays.
  virtual int64_t Play(int wave, bool looped) = 0;
  // Stops the voice: it no longer counts as playing, though the real device lets a voice that
  // sounds fade out over a few milliseconds rather than cut it off with a click.
  virtual void Stop(int64_t voice) = 0;
  virtual bool IsPlaying(int64_t voice) = 0;
};

// One window event, as the message loop hands it on.
struct Event {
  enum Kind { None, KeyDown, KeyUp, MouseDown, Activate, Deactivate, Quit };
  Kind kind = None;
  int key = 0;             // virtual key code (KeyDown, KeyUp)
  bool repeat = false;     // KeyDown from auto-repeat
  TShiftState shift = 0;
  TMouseButton button = mbLeft;
  int x = 0, y = 0;        // display pixels (MouseDown)
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Sets up the full-screen output for a width x height surface; false when it cannot.
  virtual bool OpenDisplay(int width, int height, int bits) = 0;
  virtual void CloseDisplay() = 0;
  // Shows the finished frame (the real backend uploads and flips; the headless one keeps a copy
  // count and may save it).
  virtual void Present(SDL_Surface* frame) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string Caption() const = 0;

  // The next pending event without waiting; false when there is none.
  virtual bool PollEvent(Event& e) = 0;
  // Waits at most timeoutMs for an event (the real backend sleeps in the event queue);
  // false when none came.
  virtual bool WaitEvent(Event& e, uint32_t timeoutMs) = 0;
  // Takes what the window system has pending into the event queue without handling any of it,
  // so that a long step inside a tick keeps the window responsive; the events wait for the
  // message loop.
  virtual void PumpEvents() = 0;
  // The display's refresh period in milliseconds, rounded up: a frame presented sooner after
  // the previous one would never be seen.
  virtual uint32_t RefreshPeriodMs() = 0;
  // Whether Present waits for the vertical blank (it does until told otherwise).
  virtual void SetWaitVBlank(bool wait) = 0;

  // Key state as the input component reads it (virtual key codes; left/right variants and
  // VK_SHIFT, VK_CONTROL, VK_MENU all answer).
  virtual bool IsKeyDown(int vk) = 0;
  // The operating system's keyboard state (the one probe that bypasses the input states).
  virtual bool OsKeyDown(int vk) = 0;
  // The mouse position in display pixels.
  virtual TPoint MousePos() = 0;
  // The application has the focus.
  virtual bool IsActive() = 0;
  virtual void Beep() = 0;

  virtual Clock& GetClock() = 0;
  virtual AudioDevice& Audio() = 0;
};

}  // namespace dx
