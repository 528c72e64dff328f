// The game's own sound through SDL2_mixer on the dummy driver, taken after the mix: the music
// alone sounds at the level of its file; the music with every copy of every built-in effect that
// may sound at once, all started together, and a beep sounds loud and never reaches full scale;
// a loud music with a beep, the one pair that would clip were the beep left out of the limited
// sum, stays below full scale too; a sound stopped while it sounds (a copy over its item's cap,
// the music switched off or stopped for a level load) leaves no click. Peaks and RMS are printed
// in dBFS.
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
#include "tilelib/uMyTile.h"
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

// A click: one channel's second difference above 8 times its RMS over the 64 frames around it
// (leaving out the two frames either side, which a step itself makes large) and above 1,500.
struct Click {
  size_t frame = 0;
  int channel = 0;
  int size = 0;  // the second difference
};

std::vector<Click> Clicks(const std::vector<int16_t>& s, int channels) {
  std::vector<Click> found;
  const size_t frames = s.size() / size_t(channels), half = 32, gap = 2;
  if (frames < 2 * half + 3) return found;
  for (int c = 0; c < channels; ++c) {
    const auto at = [&](size_t f) { return double(s[f * size_t(channels) + size_t(c)]); };
    std::vector<double> d2(frames, 0), sum(frames + 1, 0);  // sum: running sum of squares
    for (size_t f = 1; f + 1 < frames; ++f) d2[f] = at(f + 1) - 2 * at(f) + at(f - 1);
    for (size_t f = 0; f < frames; ++f) sum[f + 1] = sum[f] + d2[f] * d2[f];
    for (size_t f = half + 1; f + half + 1 < frames; ++f) {
      if (std::fabs(d2[f]) <= 1500) continue;
      const double around = sum[f + half + 1] - sum[f - half] - (sum[f + gap + 1] - sum[f - gap]);
      const double rms = std::sqrt(around / double(2 * (half - gap)));
      if (std::fabs(d2[f]) > 8 * rms) found.push_back({f, c, int(d2[f])});
    }
  }
  return found;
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

namespace {

// What the game does to its sound in a row of the click test.
enum class Act { Hum, MusicKey, LoadLevel };

// A sound stopped while it sounds fades out instead of stepping to silence: a tank's hum started
// every tick, so that its oldest copy is stopped for a new one at its cap; the music switched off
// mid-note; a level loaded while the music plays (the music and the plane sound are stopped, the
// music started again). The music is a held low note, far from zero nearly all the time, that
// starts at zero and loops without a seam, so that only a stop can step it. No click may come
// out, and once everything is stopped the output falls silent.
TEST_F(MixLevel, ASoundStoppedWhileItSoundsFadesOutWithoutAClick) {
  const struct {
    const char* what;
    std::vector<Act> acts;
    bool endsSilent;
  } table[] = {
      {"the music switched off, then a tank's hum started every tick for 1.5 s",
       {Act::MusicKey, Act::Hum}, true},
      {"the music switched off mid-note", {Act::MusicKey}, true},
      {"a level loaded while the music plays", {Act::LoadLevel}, false},
  };
  // 16,000 x tanh(4 sin): a rounded square wave of 55 Hz, 800 frames a period, 44,100 Hz stereo.
  std::vector<int16_t> note;
  for (int i = 0; i < 800 * 55; ++i) {
    const int16_t v = int16_t(std::lround(16000 * std::tanh(4 * std::sin(2 * M_PI * i / 800))));
    note.insert(note.end(), {v, v});
  }
  const std::vector<uint8_t> music = dx::EncodeWave(note, 44100, 2);
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    testsupport::TempFolder folder("ordrake-click");
    ASSERT_TRUE(demo::WriteAll(folder.Path()));
    std::ofstream(folder / "背景音乐.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(music.data()), std::streamsize(music.size()));
    uMyTile::Init(folder.Path());
    backend_ = dx::MakeSdlBackend();
    TMainFormOptions o;
    o.ProgramFolder = folder.Path();
    o.CurrentFolder = folder.Path();
    o.Report = [](const std::string&) {};
    form_ = std::make_unique<TMainForm>(*backend_, o);
    form_->FormCreate();
    if (!form_->DXSound.Initialized()) GTEST_SKIP() << "no sound device, not even the dummy one";
    ASSERT_TRUE(dx::CaptureMixerOutput(*backend_, [this](const int16_t* s, size_t n) {
      std::lock_guard<std::mutex> lock(m_);
      mixed_.insert(mixed_.end(), s, s + n);
    }));
    const auto wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    const auto mixed = [this] {
      std::lock_guard<std::mutex> lock(m_);
      return mixed_.size();
    };
    size_t humFrom = 0, humTo = 0;
    wait(300);  // the music sounds
    for (Act act : row.acts) {
      switch (act) {
        case Act::Hum:
          humFrom = mixed();
          for (int tick = 0; tick < 45; ++tick) {
            form_->PlayWave("Hum");
            // The copies that sound stay within the item's cap.
            const dx::TWaveCollectionItem& hum = form_->DXWaveList.FindWave("Hum");
            EXPECT_LE(hum.PlayingCount(), hum.MostCopies());
            wait(33);
          }
          humTo = mixed();
          break;
        case Act::MusicKey:
          form_->FormKeyDown(dx::VK_F11, 0);
          break;
        case Act::LoadLevel:
          form_->LoadMap(form_->MapFile);
          break;
      }
      wait(300);
    }
    wait(300);  // the last sounds end well before the last 100 ms
    const std::vector<int16_t> out = Take(size_t(44100) * 2);
    dx::CaptureMixerOutput(*backend_, nullptr);
    form_.reset();
    backend_.reset();
    uMyTile::Done();
    ASSERT_GE(out.size(), size_t(44100) * 2) << "the mixer did not run";
    const std::vector<Click> clicks = Clicks(out, 2);
    EXPECT_TRUE(clicks.empty()) << clicks.size() << " clicks in the output";
    for (size_t i = 0; i < clicks.size() && i < 5; ++i)
      ADD_FAILURE() << "a click at frame " << clicks[i].frame << " of channel "
                    << clicks[i].channel << ": a second difference of " << clicks[i].size;
    if (humTo > humFrom && humTo <= out.size()) {
      const Level hum = Measure(out.data() + humFrom, humTo - humFrom);
      std::printf("hum started every tick: peak %.2f dBFS, RMS %.2f dBFS\n", Dbfs(hum.peak),
                  Dbfs(hum.rms));
    }
    if (row.endsSilent) {
      const long tail = 44100 / 10 * 2;  // the last 100 ms
      EXPECT_EQ(std::count(out.end() - tail, out.end(), int16_t(0)), tail);
    }
  }
}

}  // namespace
