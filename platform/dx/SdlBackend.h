#pragma once
// The real backend: an SDL2 window over the whole display that asks to be full screen, showing
// the frame scaled to the window's drawable size with its aspect kept (black bars where it does
// not fill) and following the window's size changes, whether or not a window manager grants full
// screen; the system cursor hidden, mouse positions in frame pixels, focus changes as
// activate/deactivate, a quit request (Alt+F4, window close, SIGTERM) as a Quit event, the
// millisecond clock and SDL_Delay, and SDL2_mixer sound (silent when there is no device): every
// voice at its own level, the sum kept below full scale by a limiter.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dx/Backend.h"

namespace dx {

// Initialises SDL's video, audio and event parts; throws DXError when video cannot start.
std::unique_ptr<Backend> MakeSdlBackend();

// Hands every block the mixer of a backend made by MakeSdlBackend mixes (16-bit samples of all
// channels interleaved, as they go to the device) to `capture`, on the audio thread; an empty
// function stops it. False when its sound device is not open. For tests and tools.
bool CaptureMixerOutput(Backend& sdlBackend, std::function<void(const int16_t*, size_t)> capture);

}  // namespace dx
