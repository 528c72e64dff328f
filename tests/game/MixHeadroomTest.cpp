// The game's own sound through SDL2_mixer on the dummy driver: the demo music with every copy of
// every built-in effect that may sound at once, all started together, and a beep, mixed without
// a sample at full scale. The peak is printed in dBFS.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "game/Main2.h"
#include "platform/dx/SdlBackend.h"
#include "tests/support/TempFolder.h"
#include "tools/demo/DemoContent.h"

namespace {

TEST(MixHeadroom, MusicAndEveryEffectTheGameMayPlayAtOnceStayBelowFullScale) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  testsupport::TempFolder folder("ordrake-mix");
  const std::string prog = folder / "";
  ASSERT_TRUE(demo::WriteMusic(prog));
  std::unique_ptr<dx::Backend> backend = dx::MakeSdlBackend();
  TMainFormOptions o;
  o.ProgramFolder = prog;
  o.CurrentFolder = prog;
  o.Report = [](const std::string&) {};
  auto form = std::make_unique<TMainForm>(*backend, o);
  form->FormCreate();  // the music starts looping
  if (!form->DXSound.Initialized()) GTEST_SKIP() << "no sound device, not even the dummy one";
  std::mutex m;
  std::vector<int16_t> mixed;
  const int volume = dx::CaptureMixerOutput(*backend, [&](const int16_t* s, size_t n) {
    std::lock_guard<std::mutex> lock(m);
    mixed.insert(mixed.end(), s, s + n);
  });
  ASSERT_GT(volume, 0);
  int effects = 0;
  for (int i = 0; i < form->DXWaveList.Count(); ++i) {
    dx::TWaveCollectionItem& item = *form->DXWaveList.WaveAt(i);
    if (item.Looped()) continue;
    for (int k = 0; k < item.MostCopies(); ++k, ++effects) form->DXWaveList.StartPlayback(item);
  }
  backend->Beep();
  EXPECT_EQ(effects, 26);
  // The longest effect lasts 2 s.
  const size_t want = size_t(44100) * 2 * 2 + 8820;
  for (int i = 0; i < 400; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(m);
    if (mixed.size() >= want) break;
  }
  dx::CaptureMixerOutput(*backend, nullptr);
  std::lock_guard<std::mutex> lock(m);
  ASSERT_GE(mixed.size(), want) << "the mixer did not run";
  int peak = 0, full = 0;
  for (int16_t v : mixed) {
    peak = std::max(peak, std::abs(int(v)));
    full += v == 32767 || v == -32768;
  }
  EXPECT_EQ(full, 0);
  EXPECT_LT(peak, 32767);
  const double dbfs = 20 * std::log10(std::max(peak, 1) / 32768.0);
  ::testing::Test::RecordProperty("peak_dBFS", std::to_string(dbfs));
  std::printf("peak of the music with %d effects and a beep: %d (%.2f dBFS), volume %d/128\n",
              effects, peak, dbfs, volume);
  form.reset();
}

}  // namespace
