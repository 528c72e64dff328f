#pragma once
// Which of SDL's video and audio drivers the real backend tries, chosen from what the machine
// has: a driver that cannot work here is left out before SDL or the libraries beneath it try it,
// so that they print nothing of their own (the game reports a missing display or sound device in
// one line). A driver the user names in SDL_VIDEODRIVER or SDL_AUDIODRIVER is not second-guessed.
#include <functional>
#include <string>
#include <vector>

namespace dx {

// What the choice looks at: environment variables (empty when unset) and paths in the file
// system (any kind of file, folders and sockets included).
struct MachineProbe {
  std::function<std::string(const std::string& name)> Env;
  std::function<bool(const std::string& path)> Exists;
};

// Where a sndio server keeps its sockets; the probe asks whether it exists, nothing more.
inline constexpr const char* kSndioServerFolder = "/tmp/sndio";

// The probe of the running machine.
MachineProbe ThisMachine();

// SDL's video drivers in its order, without those that show nothing (offscreen, dummy, evdev)
// and without Wayland when no Wayland display can be reached.
std::vector<std::string> VideoDriversToTry(const std::vector<std::string>& sdlOrder,
                                           const MachineProbe& probe);

// SDL's audio drivers in its order, without the file and silent ones (disk, dummy), ALSA without
// a playback device or a configuration of its own, and sndio and PipeWire without their servers.
std::vector<std::string> AudioDriversToTry(const std::vector<std::string>& sdlOrder,
                                           const MachineProbe& probe);

// The drivers as one list for SDL's driver hints ("x11,KMSDRM").
std::string DriverList(const std::vector<std::string>& drivers);

}  // namespace dx
