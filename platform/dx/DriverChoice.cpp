/*
 * Filters SDL's driver order against a MachineProbe, dropping drivers whose display or sound
 * server cannot be reached here. Each check reads only environment variables and whether paths
 * exist, so a test can hand in its own probe instead of ThisMachine. DriverList joins the result
 * for SDL's hints.
 */
#include "platform/dx/DriverChoice.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/dx/Types.h"

namespace dx {

namespace {

bool Is(const std::string& driver, const char* name) { return SameNameAscii(driver, name); }

// libwayland connects to WAYLAND_SOCKET, to WAYLAND_DISPLAY when it is a path, or else to
// WAYLAND_DISPLAY (default "wayland-0") inside XDG_RUNTIME_DIR.
bool WaylandReachable(const MachineProbe& p) {
  if (!p.Env("WAYLAND_SOCKET").empty()) return true;
  std::string display = p.Env("WAYLAND_DISPLAY");
  // An absolute WAYLAND_DISPLAY names the socket itself.
  if (!display.empty() && display.front() == '/') return p.Exists(display);
  const std::string runtime = p.Env("XDG_RUNTIME_DIR");
  // A relative or unset runtime folder gives nowhere to look.
  if (runtime.empty() || runtime.front() != '/') return false;
  if (display.empty()) display = "wayland-0";
  // For example, XDG_RUNTIME_DIR /run/user/1000 with no WAYLAND_DISPLAY checks
  // /run/user/1000/wayland-0.
  return p.Exists(runtime + "/" + display);
}

// A playback device node (/dev/snd/pcmC<card>D<device>p), or a configuration that may route the
// default device elsewhere.
bool AlsaPlayable(const MachineProbe& p) {
  const std::string home = p.Env("HOME");
  if (p.Exists("/etc/asound.conf") || (!home.empty() && p.Exists(home + "/.asoundrc"))) return true;
  // Probes cards 0 to 7, devices 0 to 7, 64 paths in all; for example /dev/snd/pcmC0D3p.
  for (int card = 0; card < 8; ++card)
    for (int device = 0; device < 8; ++device)
      if (p.Exists("/dev/snd/pcmC" + std::to_string(card) + "D" + std::to_string(device) + "p"))
        return true;
  return false;
}

bool SndioReachable(const MachineProbe& p) {
  return !p.Env("AUDIODEVICE").empty() || p.Exists(kSndioServerFolder);
}

bool PipewireReachable(const MachineProbe& p) {
  if (!p.Env("PIPEWIRE_REMOTE").empty()) return true;
  const std::string runtime = p.Env("XDG_RUNTIME_DIR");
  return !runtime.empty() && p.Exists(runtime + "/pipewire-0");
}

}  // namespace

MachineProbe ThisMachine() {
  MachineProbe p;
  p.Env = [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    // An unset variable reads as empty, matching an empty value.
    return std::string(v ? v : "");
  };
  p.Exists = [](const std::string& path) {
    // The error_code overload never throws; a path that cannot be checked counts as absent.
    std::error_code e;
    return std::filesystem::exists(path, e);
  };
  return p;
}

std::vector<std::string> VideoDriversToTry(const std::vector<std::string>& sdlOrder,
                                           const MachineProbe& probe) {
  std::vector<std::string> out;
  for (const std::string& d : sdlOrder) {
    // Drivers that show nothing are always left out, whatever the probe says.
    if (Is(d, "offscreen") || Is(d, "dummy") || Is(d, "evdev")) continue;
    if (Is(d, "wayland") && !WaylandReachable(probe)) continue;
    out.push_back(d);
  }
  return out;
}

std::vector<std::string> AudioDriversToTry(const std::vector<std::string>& sdlOrder,
                                           const MachineProbe& probe) {
  std::vector<std::string> out;
  for (const std::string& d : sdlOrder) {
    if (Is(d, "disk") || Is(d, "dummy")) continue;
    if (Is(d, "alsa") && !AlsaPlayable(probe)) continue;
    if (Is(d, "sndio") && !SndioReachable(probe)) continue;
    if (Is(d, "pipewire") && !PipewireReachable(probe)) continue;
    out.push_back(d);
  }
  return out;
}

std::string DriverList(const std::vector<std::string>& drivers) {
  std::string s;
  // {"x11", "KMSDRM"} gives "x11,KMSDRM"; no drivers give an empty string.
  for (const std::string& d : drivers) s += (s.empty() ? "" : ",") + d;
  return s;
}

}  // namespace dx
