#pragma once
// The real backend: an SDL2 full-screen desktop window with a logical size of 1024 x 768
// (letterboxed), the system cursor hidden, mouse positions in logical pixels, focus changes as
// activate/deactivate, a quit request (Alt+F4, window close, SIGTERM) as a Quit event, the
// millisecond clock and SDL_Delay, and SDL2_mixer sound (silent when there is no device).
#include <memory>

#include "platform/dx/Backend.h"

namespace dx {

// Initialises SDL's video, audio and event parts; throws DXError when video cannot start.
std::unique_ptr<Backend> MakeSdlBackend();

}  // namespace dx
