// The real window code end to end: opens the display, draws, plays a sound, presents frames from
// the timer, and ends cleanly at a quit request (SIGTERM included). Prints "ready" after the
// first presented frame.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/dx/DX.h"

namespace {

// Builds a WAV file in memory: a RIFF header for 16-bit mono PCM at 22050 Hz, then n = 2205
// samples (a tenth of a second) of a 440 Hz sine at amplitude 8000. Sizes follow from n: the RIFF
// size is 36 + 4410 = 4446, the data size is 4410, the byte rate is 44100 and the block align is
// 2.
std::vector<uint8_t> ToneWav() {
  const int rate = 22050, n = rate / 10;
  std::vector<uint8_t> w;
  // Both writers put the least significant byte first, the little-endian order that RIFF fields
  // use.
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
  auto put16 = [&](uint16_t v) { w.push_back(uint8_t(v)); w.push_back(uint8_t(v >> 8)); };
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  put32(36 + n * 2);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16); put16(1); put16(1); put32(rate); put32(rate * 2); put16(2); put16(16);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  put32(n * 2);
  // The cast goes through int16_t so that negative samples keep their two's-complement bits in the
  // uint16_t.
  for (int i = 0; i < n; ++i) put16(uint16_t(int16_t(8000 * std::sin(i * 2 * M_PI * 440 / rate))));
  return w;
}

}  // namespace

int main() {
  try {
    auto backend = dx::MakeSdlBackend();
    dx::TDXDraw draw(*backend);
    dx::TDXTimer timer(backend->GetClock());
    dx::TApplication app(*backend, timer);
    dx::TDXImageList pictures(&draw);
    dx::TDXSound sound(backend->Audio());
    dx::TDXWaveList waves(sound);
    // The timer runs only while the display is open: the draw object's initialize and finalize
    // callbacks switch it on and off.
    draw.OnInitialize = [&] { timer.SetEnabled(true); };
    draw.OnFinalize = [&] { timer.SetEnabled(false); };
    std::vector<uint32_t> px(32 * 32, 0xFF8000);
    pictures.AddFromPixels("Box", 32, 32, 0, 0, true, 0, px);
    waves.AddFromBytes("Hum", ToneWav());
    // A sound device that fails to open is reported on stderr and is not fatal, so drawing still
    // runs without audio.
    try {
      sound.OpenSoundDevice();
    } catch (const dx::DXError& e) {
      std::fprintf(stderr, "sound: %s\n", e.what());
    }
    draw.OpenDisplay();
    backend->SetCaption("dx smoke");
    int frames = 0;
    timer.OnTimer = [&](int) {
      // Ticks that come before the surface can be drawn are skipped, and they do not count as
      // frames.
      if (!draw.ReadyToDraw()) return;
      draw.FillSurface(0);
      // The x position frames % 900 moves the box across 0..899 and then starts again at 0.
      pictures.FindPicture("box")->DrawPattern(draw.Surface(), frames % 900, 100, 0);
      dx::TCanvas& c = draw.SurfaceCanvas();
      c.Brush.Style = dx::bsClear;
      c.Font.Color = dx::clYellow;
      c.TextOut(3, 3, "Alt+F4：退出");
      draw.ReleaseCanvas();
      waves.StartPlayback(waves.FindWave("Hum"));
      draw.PresentFrame();
      // "ready" is printed only once, after the first presented frame, and it is flushed at once
      // so that a reader on a pipe sees it while the program keeps running.
      if (++frames == 1) {
        std::printf("ready\n");
        std::fflush(stdout);
      }
    };
    app.Run();
    // Run returns at a quit request, and the timer is stopped before the frame count is printed.
    timer.SetEnabled(false);
    std::printf("quit after %d frames\n", frames);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dx_smoke: %s\n", e.what());
    return 1;
  }
}
