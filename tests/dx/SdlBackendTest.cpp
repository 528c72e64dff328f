// The real backend on SDL's dummy video driver: key events, as any video driver delivers them,
// reach the input states of the key table for both players and the window's key handler gets
// the codes it expects; the pointer's position is known, in frame pixels whatever the frame's
// fit in the window, from the moment the display opens. On the dummy sound driver: voices at
// their own level, their sum kept below full scale, and the limiter's timing on a loud low tone.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dx/Input.h"
#include "platform/dx/SdlBackend.h"
#include "platform/dx/WaveList.h"

namespace dx {
namespace {

class SdlBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    backend_ = MakeSdlBackend();
    input_ = std::make_unique<TDXInput>(*backend_);
  }
  void TearDown() override {
    input_.reset();
    backend_.reset();
  }

  // Sends one key event through SDL's queue and lets the backend take every pending event;
  // returns the events it handed on.
  std::vector<Event> Send(SDL_Scancode sc, bool down, uint16_t mod = KMOD_NONE) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    ev.key.keysym.mod = mod;
    EXPECT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    std::vector<Event> got;
    Event e;
    while (backend_->PollEvent(e)) got.push_back(e);
    return got;
  }

  // The states in the set after a poll.
  std::vector<int> Pressed() {
    input_->Poll();
    std::vector<int> s;
    for (int i = 0; i < kInputStateCount; ++i)
      if (input_->States.Contains(i)) s.push_back(i);
    return s;
  }

  std::unique_ptr<Backend> backend_;
  std::unique_ptr<TDXInput> input_;
};

TEST_F(SdlBackendTest, EveryKeyOfBothPlayersDrivesItsInputState) {
  const struct {
    const char* what;
    SDL_Scancode key;
    int state;
    int eventKey;  // the code the window's key handler sees
  } table[] = {
      {"player 1 up: Up arrow", SDL_SCANCODE_UP, InputUp, VK_UP},
      {"player 1 up: keypad 8", SDL_SCANCODE_KP_8, InputUp, VK_NUMPAD8},
      {"player 1 down: Down arrow", SDL_SCANCODE_DOWN, InputDown, VK_DOWN},
      {"player 1 down: keypad 2", SDL_SCANCODE_KP_2, InputDown, VK_NUMPAD2},
      {"player 1 left: Left arrow", SDL_SCANCODE_LEFT, InputLeft, VK_LEFT},
      {"player 1 left: keypad 4", SDL_SCANCODE_KP_4, InputLeft, VK_NUMPAD4},
      {"player 1 right: Right arrow", SDL_SCANCODE_RIGHT, InputRight, VK_RIGHT},
      {"player 1 right: keypad 6", SDL_SCANCODE_KP_6, InputRight, VK_NUMPAD6},
      {"player 1 fires: Space", SDL_SCANCODE_SPACE, InputButton1, VK_SPACE},
      {"player 2 up: W", SDL_SCANCODE_W, InputButton2, 'W'},
      {"player 2 down: Z", SDL_SCANCODE_Z, InputButton3, 'Z'},
      {"player 2 left: A", SDL_SCANCODE_A, InputButton4, 'A'},
      {"player 2 right: S", SDL_SCANCODE_S, InputButton5, 'S'},
      {"player 2 fires: left Shift", SDL_SCANCODE_LSHIFT, InputButton6, VK_SHIFT},
      {"player 2 fires: right Shift", SDL_SCANCODE_RSHIFT, InputButton6, VK_SHIFT},
      {"player 2 offers a life: Tab", SDL_SCANCODE_TAB, InputButton7, VK_TAB},
      {"player 1 offers a life: Enter", SDL_SCANCODE_RETURN, InputButton8, VK_RETURN},
      {"player 1 offers a life: keypad Enter", SDL_SCANCODE_KP_ENTER, InputButton8, VK_RETURN},
      {"player 2 withdraws: Escape", SDL_SCANCODE_ESCAPE, InputButton9, VK_ESCAPE},
      {"player 1 withdraws: P", SDL_SCANCODE_P, InputButton10, 'P'},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    const std::vector<Event> down = Send(row.key, true);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].kind, Event::KeyDown);
    EXPECT_EQ(down[0].key, row.eventKey);
    EXPECT_EQ(Pressed(), std::vector<int>{row.state});
    const std::vector<Event> up = Send(row.key, false);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].kind, Event::KeyUp);
    EXPECT_EQ(Pressed(), std::vector<int>{});
  }
}

TEST_F(SdlBackendTest, BothPlayersHoldTheirKeysAtOnce) {
  // Player 1 goes up and fires while player 2 goes left and fires with either Shift.
  for (SDL_Scancode k : {SDL_SCANCODE_UP, SDL_SCANCODE_SPACE, SDL_SCANCODE_A, SDL_SCANCODE_LSHIFT,
                         SDL_SCANCODE_RSHIFT})
    Send(k, true);
  EXPECT_EQ(Pressed(), (std::vector<int>{InputUp, InputButton1, InputButton4, InputButton6}));
  // Fire stays pressed while the other Shift is still down.
  Send(SDL_SCANCODE_LSHIFT, false);
  EXPECT_EQ(Pressed(), (std::vector<int>{InputUp, InputButton1, InputButton4, InputButton6}));
  Send(SDL_SCANCODE_RSHIFT, false);
  Send(SDL_SCANCODE_UP, false);
  EXPECT_EQ(Pressed(), (std::vector<int>{InputButton1, InputButton4}));
}

TEST_F(SdlBackendTest, KeysOutsideTheTableDriveNoStateAndAltF4Quits) {
  for (SDL_Scancode k : {SDL_SCANCODE_Q, SDL_SCANCODE_F1, SDL_SCANCODE_KP_5, SDL_SCANCODE_LCTRL}) {
    SCOPED_TRACE(SDL_GetScancodeName(k));
    Send(k, true);
    EXPECT_EQ(Pressed(), std::vector<int>{});
    Send(k, false);
  }
  const std::vector<Event> f4 = Send(SDL_SCANCODE_F4, true);
  ASSERT_EQ(f4.size(), 1u);
  EXPECT_EQ(f4[0].kind, Event::KeyDown);
  EXPECT_EQ(f4[0].key, VK_F4);
  Send(SDL_SCANCODE_F4, false);
  const std::vector<Event> altF4 = Send(SDL_SCANCODE_F4, true, KMOD_LALT);
  ASSERT_EQ(altF4.size(), 1u);
  EXPECT_EQ(altF4[0].kind, Event::Quit);
}

TEST_F(SdlBackendTest, TheDisplayOpensWithThePointerWhereItIs) {
  ASSERT_TRUE(backend_->OpenDisplay(1024, 768, 16));
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 16 && !window; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  // The pointer goes to (300, 200) without any motion reaching the backend (as when it rests
  // where it is while the window opens); opening the display again must find it there.
  SDL_WarpMouseInWindow(window, 300, 200);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ASSERT_TRUE(backend_->OpenDisplay(1024, 768, 16));
  EXPECT_EQ(backend_->MousePos().X, 300);
  EXPECT_EQ(backend_->MousePos().Y, 200);
}

// The pointer rests in a window that the frame does not fill 1:1: the position taken when the
// display opens is in frame pixels, through the frame's fit (its scale, and the offset of the
// black bars), as every later motion is. Each case opens the display over a window of the given
// size (the window leaves full screen for it), warps the pointer there without a motion reaching
// the backend and opens the display again; then a motion to the same place must agree.
TEST_F(SdlBackendTest, TheDisplayOpensWithThePointerInFramePixelsWhateverTheFit) {
  const struct {
    const char* what;
    int windowW, windowH;  // 0: the display's own size, full screen
    int frameW, frameH;
    int x, y;              // the pointer in the window
    int frameX, frameY;    // where it is in the frame
  } table[] = {
      // Scale 500 / 768: the frame is 666 wide, with 167 px of bar at either side.
      {"window 1000x500, the frame's middle", 1000, 500, 1024, 768, 507, 256, 522, 393},
      {"window 1000x500, near the frame's top left", 1000, 500, 1024, 768, 175, 10, 12, 15},
      // Scale 700 / 1024: the frame is 525 high, with 187 px of bar above and below.
      {"window 700x900, the frame's left", 700, 900, 1024, 768, 72, 300, 105, 165},
      {"window 700x900, near the frame's bottom right", 700, 900, 1024, 768, 690, 702, 1009, 753},
      // Scale 1.28: the frame is 512 high, with 128 px of bar above and below.
      {"full screen, an 800x400 frame", 0, 0, 800, 400, 323, 195, 252, 52},
      // Scale 0.5, no bars.
      {"full screen, a 2048x1536 frame", 0, 0, 2048, 1536, 330, 230, 660, 460},
  };
  ASSERT_TRUE(backend_->OpenDisplay(1024, 768, 16));
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 16 && !window; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    if (row.windowW > 0) {
      SDL_SetWindowFullscreen(window, 0);
      SDL_SetWindowSize(window, row.windowW, row.windowH);
      int w = 0, h = 0;
      SDL_GetWindowSize(window, &w, &h);
      ASSERT_EQ(w, row.windowW);
      ASSERT_EQ(h, row.windowH);
    } else {
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    ASSERT_TRUE(backend_->OpenDisplay(row.frameW, row.frameH, 16));
    SDL_WarpMouseInWindow(window, row.x, row.y);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    ASSERT_TRUE(backend_->OpenDisplay(row.frameW, row.frameH, 16));
    EXPECT_EQ(backend_->MousePos().X, row.frameX);
    EXPECT_EQ(backend_->MousePos().Y, row.frameY);
    // A motion there, as the window system reports it, maps to the same frame pixel.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(window);
    motion.motion.x = row.x;
    motion.motion.y = row.y;
    ASSERT_EQ(SDL_PushEvent(&motion), 1) << SDL_GetError();
    Event e;
    while (backend_->PollEvent(e)) {
    }
    EXPECT_EQ(backend_->MousePos().X, row.frameX) << "after a motion";
    EXPECT_EQ(backend_->MousePos().Y, row.frameY) << "after a motion";
  }
}

// The mixed output of the real backend on the dummy driver. Quiet waves sound at their own
// level, sample for sample as SDL_mixer converted them. Every voice the wave list may sound at
// once, started together on waves that stay at their peak, sums far above full scale: the
// output then stays just below the limiter's ceiling, never at full scale.
TEST_F(SdlBackendTest, VoicesSoundAtTheirOwnLevelAndTheirSumStaysBelowFullScale) {
  TDXSound sound(backend_->Audio());
  TDXWaveList waves(sound);
  const auto level = [](int16_t v, double seconds) {
    return EncodeWave(std::vector<int16_t>(size_t(44100 * seconds) * 2, v), 44100, 2);
  };
  TWaveCollectionItem& music = waves.AddFromBytes("music", level(30000, 2));
  music.SetLooped(true);
  TWaveCollectionItem& loud = waves.AddFromBytes("loud", level(32767, 1));  // 4 copies
  TWaveCollectionItem& soft = waves.AddFromBytes("soft", level(12000, 1));
  soft.MaxPlayingCount = 2;
  try {
    sound.OpenSoundDevice();
  } catch (const DXError&) {
    GTEST_SKIP() << "no sound device, not even the dummy one";
  }
  std::mutex m;
  std::vector<int16_t> mixed;
  const auto take = [&](size_t samples) {
    for (int i = 0; i < 200; ++i) {
      SDL_Delay(10);
      std::lock_guard<std::mutex> lock(m);
      if (mixed.size() >= samples) break;
    }
    std::lock_guard<std::mutex> lock(m);
    std::vector<int16_t> got;
    got.swap(mixed);
    return got;
  };
  ASSERT_TRUE(CaptureMixerOutput(*backend_, [&](const int16_t* s, size_t n) {
    std::lock_guard<std::mutex> lock(m);
    mixed.insert(mixed.end(), s, s + n);
  }));
  // A soft copy alone: 12,000 in every sample while it plays (it passes the limiter untouched).
  waves.StartPlayback(soft);
  const std::vector<int16_t> alone = take(44100 * 3);
  ASSERT_GE(alone.size(), 44100u * 3) << "the mixer did not run";
  EXPECT_EQ(std::count(alone.begin(), alone.end(), int16_t(12000)), 44100 * 2);
  EXPECT_EQ(std::count(alone.begin(), alone.end(), int16_t(0)), long(alone.size()) - 44100 * 2);
  waves.StartPlayback(music);
  for (int i = 0; i < 4; ++i) waves.StartPlayback(loud);
  for (int i = 0; i < 2; ++i) waves.StartPlayback(soft);
  backend_->Beep();
  const std::vector<int16_t> all = take(44100);
  CaptureMixerOutput(*backend_, nullptr);
  ASSERT_GE(all.size(), 44100u) << "the mixer did not run";
  int peak = 0;
  for (int16_t v : all) peak = std::max(peak, std::abs(int(v)));
  EXPECT_LT(peak, 32767);
  EXPECT_LE(peak, std::lround(0.891 * 32768) + 1);  // the ceiling, 1 dB below full scale
  EXPECT_GT(peak, 0.87 * 32768);
  std::printf("mixed peak of every voice at its peak: %.2f dBFS\n", 20 * std::log10(peak / 32768.0));
}

// A loud low tone as the limiter meets it on the real mixing path: 45 Hz, one voice at full scale,
// above the ceiling 1 dB below it, between a lead-in and a tail at 0.6 of full scale, which pass
// untouched. The loud part begins and ends at a crest, so the level steps there.
struct LoudBurst {
  static constexpr int kRate = 44100, kPeriod = 980;  // frames of one cycle: 45 Hz
  static constexpr size_t kLoudFrom = 10 * kPeriod + kPeriod / 4, kLoudTo = kLoudFrom + 10 * kPeriod;
  static constexpr size_t kFrames = kLoudTo + kRate;  // a second of tail
  // The mixer's look-ahead in frames (2 ms), and its ceiling.
  static constexpr double kWindow = 88, kCeiling = 0.891;

  LoudBurst() : left(kFrames) {
    for (size_t i = 0; i < kFrames; ++i) {
      const double level = i >= kLoudFrom && i < kLoudTo ? 32767 : 0.6 * 32767;
      left[i] = int16_t(std::lround(level * std::sin(2 * M_PI * double(i) / kPeriod)));
    }
  }
  std::vector<uint8_t> Wave() const {
    std::vector<int16_t> stereo;
    for (int16_t v : left) stereo.insert(stereo.end(), {v, v});
    return EncodeWave(stereo, kRate, 2);
  }
  std::vector<int16_t> left;  // both channels are the same
};

class MixerTiming : public SdlBackendTest {
 protected:
  // The burst played alone through the mixer: the gain it got in each of its frames, read from
  // the output, whose frames line up with the burst's where the lead-in comes out sample for
  // sample; NaN where the burst is too close to zero to tell. No sample may leave above the
  // ceiling. Unset when no sound device opens; empty when the output does not line up with the
  // burst (the failure is recorded).
  std::optional<std::vector<double>> GainOverTheBurst() {
    AudioDevice& audio = backend_->Audio();
    if (!audio.Open()) return std::nullopt;
    std::mutex m;
    std::vector<int16_t> out;
    EXPECT_TRUE(CaptureMixerOutput(*backend_, [&](const int16_t* s, size_t n) {
      std::lock_guard<std::mutex> lock(m);
      out.insert(out.end(), s, s + n);
    }));
    const LoudBurst burst;
    EXPECT_GT(audio.Play(audio.LoadWave(burst.Wave(), "burst"), false), 0);
    // Until the whole burst has come out (the device takes blocks at its own pace).
    const auto firstSound = [&] {
      return size_t(std::find_if(out.begin(), out.end(), [](int16_t v) { return v != 0; }) -
                    out.begin()) / 2;
    };
    for (int i = 0; i < 3000; ++i) {
      SDL_Delay(10);
      std::lock_guard<std::mutex> lock(m);
      if (out.size() / 2 > firstSound() + LoudBurst::kFrames + 1024) break;
    }
    CaptureMixerOutput(*backend_, nullptr);
    const size_t first = firstSound();  // the burst's frame 1: frame 0 is silent
    EXPECT_GT(first, 0u);
    if (first == 0 || out.size() / 2 < first + LoudBurst::kFrames) {
      ADD_FAILURE() << "the mixer gave " << out.size() / 2 << " frames";
      return std::vector<double>{};
    }
    const size_t at = first - 1;
    for (size_t k = 0; k + 200 < LoudBurst::kLoudFrom; ++k)
      if (out[2 * (at + k)] != burst.left[k] || out[2 * (at + k) + 1] != burst.left[k]) {
        ADD_FAILURE() << "the quiet lead-in is changed at its frame " << k;
        return std::vector<double>{};
      }
    std::vector<double> gain(LoudBurst::kFrames, std::nan(""));
    int peak = 0;
    for (size_t k = 0; k < LoudBurst::kFrames; ++k) {
      const int16_t o = out[2 * (at + k)];
      peak = std::max(peak, std::abs(int(o)));
      if (std::abs(int(burst.left[k])) >= 8000) gain[k] = double(o) / burst.left[k];
    }
    EXPECT_LE(peak, std::lround(LoudBurst::kCeiling * 32768) + 1);
    return gain;
  }
  // How far a gain read from the output may be off: half a step of the output's samples.
  static double Slack(size_t frame) {
    static const LoudBurst burst;
    return 0.51 / std::abs(double(burst.left[frame]));
  }
};

// At the onset of the loud part the gain falls to the ceiling's share as a ramp over the
// look-ahead: from one frame to the next by at most one look-ahead's share of the whole fall.
TEST_F(MixerTiming, AtALoudOnsetTheGainRampsDownOverTheLookAhead) {
  const std::optional<std::vector<double>> burst = GainOverTheBurst();
  if (!burst) GTEST_SKIP() << "no sound device, not even the dummy one";
  ASSERT_FALSE(burst->empty());
  const std::vector<double>& gain = *burst;
  double lowest = 1;
  for (double g : gain)
    if (!std::isnan(g)) lowest = std::min(lowest, g);
  EXPECT_NEAR(lowest, LoudBurst::kCeiling, 0.002);
  const double share = (1 - lowest) / LoudBurst::kWindow;
  double steepest = 0;
  for (size_t k = LoudBurst::kLoudFrom - 3 * LoudBurst::kPeriod / 4;
       k < LoudBurst::kLoudFrom + LoudBurst::kPeriod / 2; ++k) {
    if (std::isnan(gain[k]) || std::isnan(gain[k - 1])) continue;
    const double step = std::fabs(gain[k] - gain[k - 1]);
    EXPECT_LE(step, share + Slack(k) + Slack(k - 1)) << "at frame " << k;
    steepest = std::max(steepest, step);
  }
  std::printf("steepest gain step at the onset: %.5f per frame (look-ahead share %.5f)\n",
              steepest, share);
}

// After the loud part the gain comes back slowly: 100 ms after the burst at least 1/e of its
// shortfall remains (a time constant of 100 ms or more), and all of it is made up within the
// second of tail.
TEST_F(MixerTiming, AfterALoudBurstTheGainRecoversWithATimeConstantOfAtLeast100ms) {
  const std::optional<std::vector<double>> burst = GainOverTheBurst();
  if (!burst) GTEST_SKIP() << "no sound device, not even the dummy one";
  ASSERT_FALSE(burst->empty());
  const std::vector<double>& gain = *burst;
  const size_t end = LoudBurst::kLoudTo;
  ASSERT_FALSE(std::isnan(gain[end]));
  const double shortfall = 1 - gain[end];
  ASSERT_GT(shortfall, 0.08);
  size_t recovered = gain.size();
  for (size_t k = end; k < gain.size() && recovered == gain.size(); ++k)
    if (!std::isnan(gain[k]) && 1 - gain[k] - Slack(k) <= shortfall / std::exp(1.0)) recovered = k;
  ASSERT_LT(recovered, gain.size()) << "the gain never recovered";
  const double timeConstantMs = double(recovered - end) * 1000 / LoudBurst::kRate;
  EXPECT_GE(timeConstantMs, 100);
  for (size_t k = gain.size() - LoudBurst::kRate / 20; k < gain.size(); ++k) {
    if (std::isnan(gain[k])) continue;
    ASSERT_GT(gain[k], 0.99) << "at frame " << k;
  }
  std::printf("the gain recovers with a time constant of %.1f ms\n", timeConstantMs);
}

}  // namespace
}  // namespace dx
