// The drivers the real backend lets SDL try, by what the machine has: no driver that shows
// nothing or plays into a file, Wayland only with a reachable display, ALSA only with a playback
// device or a configuration, sndio and PipeWire only with their servers; SDL's order kept.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dx/DriverChoice.h"

namespace dx {
namespace {

// A machine as the choice sees it: its paths are looked up in a set, never on the disk.
MachineProbe Machine(std::map<std::string, std::string> env, std::set<std::string> files) {
  MachineProbe p;
  p.Env = [env](const std::string& name) {
    const auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  p.Exists = [files](const std::string& path) { return files.count(path) != 0; };
  return p;
}

TEST(DriverChoice, VideoDriversByTheDisplaysThatCanBeReached) {
  const std::vector<std::string> sdl = {"x11", "wayland", "KMSDRM", "offscreen", "dummy", "evdev"};
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    std::set<std::string> files;
    std::string want;
  } rows[] = {
      {"nothing set", {}, {}, "x11,KMSDRM"},
      {"a runtime folder without a Wayland socket", {{"XDG_RUNTIME_DIR", "/run/user/1"}}, {}, "x11,KMSDRM"},
      {"the default Wayland socket", {{"XDG_RUNTIME_DIR", "/run/user/1"}}, {"/run/user/1/wayland-0"},
       "x11,wayland,KMSDRM"},
      {"a named Wayland display", {{"XDG_RUNTIME_DIR", "/run/user/1"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       {"/run/user/1/wayland-1"}, "x11,wayland,KMSDRM"},
      {"a named display that is not there",
       {{"XDG_RUNTIME_DIR", "/run/user/1"}, {"WAYLAND_DISPLAY", "wayland-1"}}, {"/run/user/1/wayland-0"},
       "x11,KMSDRM"},
      {"a Wayland display by path, no runtime folder", {{"WAYLAND_DISPLAY", "/run/compositor/sock"}},
       {"/run/compositor/sock"},
       "x11,wayland,KMSDRM"},
      {"a relative runtime folder", {{"XDG_RUNTIME_DIR", "run"}}, {"run/wayland-0"}, "x11,KMSDRM"},
      {"a Wayland socket handed over", {{"WAYLAND_SOCKET", "5"}}, {}, "x11,wayland,KMSDRM"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(DriverList(VideoDriversToTry(sdl, Machine(row.env, row.files))), row.want);
  }
}

TEST(DriverChoice, AudioDriversByTheDevicesAndServersThere) {
  const std::vector<std::string> sdl = {"pulseaudio", "alsa", "sndio", "pipewire", "dsp", "disk", "dummy"};
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    std::set<std::string> files;
    std::string want;
  } rows[] = {
      {"no device, no server", {{"HOME", "/home/u"}}, {}, "pulseaudio,dsp"},
      {"a playback device", {}, {"/dev/snd/pcmC0D0p"}, "pulseaudio,alsa,dsp"},
      {"a second card's device", {}, {"/dev/snd/pcmC1D3p"}, "pulseaudio,alsa,dsp"},
      {"a capture device only", {}, {"/dev/snd/pcmC0D0c"}, "pulseaudio,dsp"},
      {"the user's ALSA configuration", {{"HOME", "/home/u"}}, {"/home/u/.asoundrc"}, "pulseaudio,alsa,dsp"},
      {"the system's ALSA configuration", {}, {"/etc/asound.conf"}, "pulseaudio,alsa,dsp"},
      {"a sndio server", {}, {kSndioServerFolder}, "pulseaudio,sndio,dsp"},
      {"a sndio device named", {{"AUDIODEVICE", "snd/0"}}, {}, "pulseaudio,sndio,dsp"},
      {"a PipeWire server", {{"XDG_RUNTIME_DIR", "/run/user/1"}}, {"/run/user/1/pipewire-0"},
       "pulseaudio,pipewire,dsp"},
      {"a PipeWire remote named", {{"PIPEWIRE_REMOTE", "pw"}}, {}, "pulseaudio,pipewire,dsp"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(DriverList(AudioDriversToTry(sdl, Machine(row.env, row.files))), row.want);
  }
  // Drivers it knows nothing of are left to SDL, in SDL's order.
  EXPECT_EQ(DriverList(AudioDriversToTry({"jack", "pulseaudio", "nas"}, Machine({}, {}))), "jack,pulseaudio,nas");
}

}  // namespace
}  // namespace dx
