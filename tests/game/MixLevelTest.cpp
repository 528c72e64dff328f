// The game's own sound through SDL2_mixer on the dummy driver, taken after the mix: the music
// alone sounds at the level of its file; the music with every copy of every built-in effect that
// may sound at once, all started together, and a beep sounds loud and never reaches full scale;
// a loud music with a beep, the one pair that would clip were the beep left out of the limited
// sum, stays below full scale too. Peaks and RMS are printed in dBFS.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/Main2.h"
#include "platform/dx/SdlBackend.h"
#include "platform/dx/WaveList.h"
#include "tests/support/TempFolder.h"
#include "tools/demo/DemoContent.h"

namespace {

double Dbfs(double level) { return 20 * std::log10(std::max(level, 1.0) / 32768.0); }

struct Level {
  int peak = 0;
  double rms = 0;  // in sample units
  long full = 0;   // samples at full scale
};

Level Measure(const int16_t* s, size_t n) {
  Level l;
  double sq = 0;
  for (size_t i = 0; i < n; ++i) {
    l.peak = std::max(l.peak, std::abs(int(s[i])));
    l.full += s[i] == 32767 || s[i] == -32768;
    sq += double(s[i]) * s[i];
  }
  l.rms = n ? std::sqrt(sq / double(n)) : 0;
  return l;
}

// The 16-bit samples of a RIFF WAVE file image that the demo tools wrote (44-byte header).
std::vector<int16_t> WaveSamples(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> s((wav.size() - 44) / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = int16_t(uint16_t(wav[44 + 2 * i]) | uint16_t(wav[45 + 2 * i]) << 8);
  return s;
}

class MixLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  // Starts the game in the folder: the music starts looping, the capture right after it.
  bool Start() {
    backend_ = dx::MakeSdlBackend();
    TMainFormOptions o;
    o.ProgramFolder = folder_ / "";
    o.CurrentFolder = folder_ / "";
    o.Report = [](const std::string&) {};
    form_ = std::make_unique<TMainForm>(*backend_, o);
    form_->FormCreate();
    if (!form_->DXSound.Initialized()) return false;
    return dx::CaptureMixerOutput(*backend_, [this](const int16_t* s, size_t n) {
      std::lock_guard<std::mutex> lock(m_);
      mixed_.insert(mixed_.end(), s, s + n);
    });
  }
  // The samples mixed since the last call, once there are at least `samples`.
  std::vector<int16_t> Take(size_t samples) {
    for (int i = 0; i < 1000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard<std::mutex> lock(m_);
      if (mixed_.size() >= samples) break;
    }
    std::lock_guard<std::mutex> lock(m_);
    std::vector<int16_t> got;
    got.swap(mixed_);
    return got;
  }
  void TearDown() override {
    if (backend_) dx::CaptureMixerOutput(*backend_, nullptr);
    form_.reset();
    backend_.reset();
  }

  testsupport::TempFolder folder_{"ordrake-mix"};
  std::unique_ptr<dx::Backend> backend_;
  std::unique_ptr<TMainForm> form_;
  std::mutex m_;
  std::vector<int16_t> mixed_;
};

TEST_F(MixLevel, TheMusicAloneSoundsAtTheLevelOfItsFile) {
  ASSERT_TRUE(demo::WriteMusic(folder_ / ""));
  std::ifstream in(folder_ / "背景音乐.wav", std::ios::binary);
  const std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!Start()) GTEST_SKIP() << "no sound device, not even the dummy one";
  // The first three seconds of the file (22,050 Hz stereo) against what the mixer made of them.
  const std::vector<int16_t> file = WaveSamples(wav);
  const Level own = Measure(file.data(), std::min<size_t>(file.size(), 22050 * 2 * 3));
  const std::vector<int16_t> out = Take(44100 * 2 * 3);
  ASSERT_GE(out.size(), size_t(44100 * 2 * 3)) << "the mixer did not run";
  const Level got = Measure(out.data(), 44100 * 2 * 3);
  std::printf("music: file peak %.2f dBFS, RMS %.2f dBFS; mixed peak %.2f dBFS, RMS %.2f dBFS\n",
              Dbfs(own.peak), Dbfs(own.rms), Dbfs(got.peak), Dbfs(got.rms));
  EXPECT_EQ(got.full, 0);
  EXPECT_NEAR(Dbfs(got.peak), Dbfs(own.peak), 1.0);
  EXPECT_NEAR(Dbfs(got.rms), Dbfs(own.rms), 1.0);
}

TEST_F(MixLevel, TheMusicWithEveryEffectAndTheBeepIsLoudAndNeverAtFullScale) {
  ASSERT_TRUE(demo::WriteMusic(folder_ / ""));
  if (!Start()) GTEST_SKIP() << "no sound device, not even the dummy one";
  int effects = 0;
  for (int i = 0; i < form_->DXWaveList.Count(); ++i) {
    dx::TWaveCollectionItem& item = *form_->DXWaveList.WaveAt(i);
    if (item.Looped()) continue;
    for (int k = 0; k < item.MostCopies(); ++k, ++effects) form_->DXWaveList.StartPlayback(item);
  }
  backend_->Beep();
  EXPECT_EQ(effects, 26);
  // The longest effect lasts 2 s.
  const std::vector<int16_t> out = Take(size_t(44100) * 2 * 2);
  ASSERT_GE(out.size(), size_t(44100) * 2 * 2) << "the mixer did not run";
  const Level got = Measure(out.data(), size_t(44100) * 2 * 2);
  std::printf("music with %d effects and a beep: peak %d (%.2f dBFS), RMS %.2f dBFS\n", effects,
              got.peak, Dbfs(got.peak), Dbfs(got.rms));
  EXPECT_EQ(got.full, 0);
  EXPECT_LT(got.peak, 32767);
  EXPECT_GE(Dbfs(got.peak), -3.0);
  EXPECT_GE(Dbfs(got.rms), -24.0);
}

// A music at 85 % of full scale leaves less room than the beep needs: only a beep that goes
// through the limited sum keeps the pair below full scale. The beep must still be heard above
// the music's own peak.
TEST_F(MixLevel, ALoudMusicWithTheBeepStaysBelowFullScale) {
  const int musicPeak = int(0.85 * 32768);
  std::vector<int16_t> tone(size_t(44100) * 2);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = int16_t(std::lround(musicPeak * std::sin(2 * M_PI * 220 * double(i / 2) / 44100)));
  const std::vector<uint8_t> wav = dx::EncodeWave(tone, 44100, 2);
  std::ofstream(folder_ / "背景音乐.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  if (!Start()) GTEST_SKIP() << "no sound device, not even the dummy one";
  Take(4096);
  backend_->Beep();
  const std::vector<int16_t> out = Take(size_t(44100) * 2 / 4);
  ASSERT_GE(out.size(), size_t(44100) * 2 / 4) << "the mixer did not run";
  const Level got = Measure(out.data(), out.size());
  std::printf("loud music with a beep: peak %d (%.2f dBFS)\n", got.peak, Dbfs(got.peak));
  EXPECT_EQ(got.full, 0);
  EXPECT_GT(got.peak, musicPeak + 500);
}

}  // namespace
