#include "platform/dx/SdlBackend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dx/DriverChoice.h"
#include "platform/dx/Limiter.h"
#include "platform/dx/WaveList.h"

namespace dx {

namespace {

class SdlClock : public Clock {
 public:
  uint32_t NowMs() override { return SDL_GetTicks(); }
  void SleepMs(uint32_t ms) override { SDL_Delay(ms); }
};

// Sound through SDL2_mixer's device and wave loader, mixed by the game itself: SDL_mixer's own
// channel sum clamps to 16 bits before any effect on the mixed output could act, so every voice
// is summed here, at its own level, into a wide sum that a look-ahead limiter keeps below full
// scale. The sum is written from the mixer's music hook, which fills each block before SDL_mixer
// adds its channels (none play) and hands the block to the post-mix capture. A voice id carries
// its slot in the low byte. A voice stopped while it sounds is not cut at once, which would step
// the output by its whole sample: it fades out over a few milliseconds in its slot, no longer
// counting as playing.
class MixerAudio : public AudioDevice {
 public:
  ~MixerAudio() override { Close(); }

  // The driver the user names in SDL_AUDIODRIVER; else the first of the drivers this machine
  // can have a device for, in SDL's order.
  bool Open() override {
    if (open_) return true;
    const char* asked = SDL_getenv("SDL_AUDIODRIVER");
    if (asked && *asked) return OpenWith(nullptr);
    std::vector<std::string> order;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) order.push_back(SDL_GetAudioDriver(i));
    for (const std::string& driver : AudioDriversToTry(order, ThisMachine()))
      if (OpenWith(driver.c_str())) return true;
    return false;
  }

  bool OpenWith(const char* driver) {
    if (driver) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // 16-bit samples always (SDL converts for a device that wants another format); rate and
    // channel count as the device likes them.
    if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE) != 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    int rate = 44100, channels = 2;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    channels_ = std::max(1, channels);
    limiter_ = std::make_unique<PeakLimiter>(rate, channels_, kCeiling, kLookAheadMs, kReleaseMs);
    // A raised-cosine fall, fade_[k] the gain of a voice with k + 1 frames of its fade left.
    const size_t fadeFrames = size_t(std::max(2L, std::lround(kFadeMs * rate / 1000.0)));
    fade_.resize(fadeFrames);
    for (size_t k = 0; k < fadeFrames; ++k)
      fade_[k] = float(0.5 - 0.5 * std::cos(M_PI * double(k + 1) / double(fadeFrames + 1)));
    Mix_AllocateChannels(0);
    voices_.fill(Voice{});
    open_ = true;
    const int toneRate = 22050, n = toneRate / 8;
    std::vector<int16_t> tone(size_t(n), 0);
    for (int i = 0; i < n; ++i) tone[size_t(i)] = ((i * 880 * 2 / toneRate) % 2) ? 6000 : -6000;
    beep_ = LoadWave(EncodeWave(tone, toneRate, 1), "beep");
    Mix_HookMusic([](void* self, Uint8* stream, int len) {
      static_cast<MixerAudio*>(self)->Mix(reinterpret_cast<int16_t*>(stream), size_t(len) / 2);
    }, this);
    return true;
  }

  void Close() override {
    if (!open_) return;
    Mix_HookMusic(nullptr, nullptr);  // waits for a block being mixed
    StopCapture();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      voices_.fill(Voice{});
    }
    beep_ = -1;
    beepVoice_ = 0;
    for (Mix_Chunk* c : chunks_)
      if (c) Mix_FreeChunk(c);
    chunks_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    limiter_.reset();
    open_ = false;
  }

  bool IsOpen() const override { return open_; }

  // The chunk holds the wave converted to the device's 16-bit samples.
  int LoadWave(const std::vector<uint8_t>& wav, const std::string&) override {
    if (!open_ || wav.empty()) return -1;
    SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), int(wav.size()));
    Mix_Chunk* c = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
    if (!c) return -1;
    chunks_.push_back(c);
    return int(chunks_.size()) - 1;
  }

  // Mixed-output capture, block by block, on the audio thread.
  void Capture(std::function<void(const int16_t*, size_t)> capture) {
    if (!open_) return;
    Mix_SetPostMix(nullptr, nullptr);
    capture_ = std::move(capture);
    if (capture_)
      Mix_SetPostMix(
          [](void* self, Uint8* stream, int len) {
            static_cast<MixerAudio*>(self)->capture_(reinterpret_cast<const int16_t*>(stream),
                                                     size_t(len) / 2);
          },
          this);
  }

  void FreeWave(int wave) override {
    if (!open_ || wave < 0 || wave >= int(chunks_.size()) || !chunks_[wave]) return;
    {
      // The voices that play it stop before the chunk goes.
      std::lock_guard<std::mutex> lock(mutex_);
      for (Voice& v : voices_)
        if (v.id != 0 && v.chunk == chunks_[wave]) v = Voice{};
    }
    Mix_FreeChunk(chunks_[wave]);
    chunks_[wave] = nullptr;
  }

  int64_t Play(int wave, bool looped) override {
    if (!open_ || wave < 0 || wave >= int(chunks_.size()) || !chunks_[wave]) return 0;
    Mix_Chunk* chunk = chunks_[wave];
    if (chunk->alen < sizeof(int16_t) * size_t(channels_)) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t slot = 0; slot < voices_.size(); ++slot) {
      if (voices_[slot].id != 0) continue;
      const int64_t id = (++serial_ << 8) | int64_t(slot);
      voices_[slot] = Voice{id, chunk, 0, looped, 0};
      return id;
    }
    return 0;
  }

  void Stop(int64_t voice) override {
    if (!open_ || voice <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Voice& v = voices_[size_t(voice & 0xFF) % voices_.size()];
    if (v.id == voice && v.fadeLeft == 0) v.fadeLeft = fade_.size();
  }

  bool IsPlaying(int64_t voice) override {
    if (!open_ || voice <= 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const Voice& v = voices_[size_t(voice & 0xFF) % voices_.size()];
    return v.id == voice && v.fadeLeft == 0;
  }

  // A short 880 Hz tone for the system beep, one at a time: a beep while one sounds starts it
  // again. It is one more voice of the mix. Nothing without a device.
  void Beep() {
    if (!open_) return;
    Stop(beepVoice_);
    beepVoice_ = Play(beep_, false);
  }

 private:
  struct Voice {
    int64_t id = 0;  // 0: the slot is free
    Mix_Chunk* chunk = nullptr;
    size_t at = 0;   // next sample
    bool looped = false;
    size_t fadeLeft = 0;  // frames of its fade-out still to sound; 0: not stopped
  };

  // One block of the output: every voice added at its own level, then limited.
  void Mix(int16_t* out, size_t samples) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t frame = size_t(channels_);
    for (size_t done = 0; done < samples;) {
      const size_t n = std::min(samples - done, sum_.size() / frame * frame);
      std::fill(sum_.begin(), sum_.begin() + long(n), 0);
      for (Voice& v : voices_) {
        if (v.id == 0) continue;
        const auto* wave = reinterpret_cast<const int16_t*>(v.chunk->abuf);
        const size_t length = v.chunk->alen / sizeof(int16_t) / frame * frame;
        for (size_t i = 0; i < n && v.id != 0;) {
          size_t run = std::min(n - i, length - v.at);
          if (v.fadeLeft == 0) {
            for (size_t k = 0; k < run; ++k) sum_[i + k] += wave[v.at + k];
          } else {
            run = std::min(run, v.fadeLeft * frame);
            for (size_t k = 0; k < run; k += frame, --v.fadeLeft) {
              const float g = fade_[v.fadeLeft - 1];
              for (size_t c = 0; c < frame; ++c)
                sum_[i + k + c] += int32_t(std::lrint(float(wave[v.at + k + c]) * g));
            }
            if (v.fadeLeft == 0) {
              v = Voice{};
              break;
            }
          }
          i += run;
          v.at += run;
          if (v.at >= length) {
            if (v.looped)
              v.at = 0;
            else
              v = Voice{};
          }
        }
      }
      for (size_t i = 0; i < n; ++i) mixed_[i] = float(sum_[i]) / 32768.0f;
      limiter_->Process(mixed_.data(), n / frame);
      for (size_t i = 0; i < n; ++i)
        out[done + i] = int16_t(std::clamp(std::lrint(mixed_[i] * 32768.0f), -32768L, 32767L));
      done += n;
    }
  }

  void StopCapture() {
    Mix_SetPostMix(nullptr, nullptr);
    capture_ = nullptr;
  }

  // The output stays 1 dB below full scale; the gain falls within 2 ms and comes back over
  // 150 ms.
  static constexpr double kCeiling = 0.891;
  static constexpr double kLookAheadMs = 2.0;
  static constexpr double kReleaseMs = 150.0;
  // A stopped voice fades out over 5 ms: short enough to end at once to the ear, long enough to
  // make no click.
  static constexpr double kFadeMs = 5.0;
  static constexpr size_t kVoices = 48;
  bool open_ = false;
  int channels_ = 2;
  std::function<void(const int16_t*, size_t)> capture_;
  int64_t beepVoice_ = 0;
  std::vector<Mix_Chunk*> chunks_;
  int beep_ = -1;
  // Shared with the audio thread.
  std::mutex mutex_;
  std::array<Voice, kVoices> voices_{};
  int64_t serial_ = 0;
  std::unique_ptr<PeakLimiter> limiter_;
  std::vector<float> fade_;
  std::vector<int32_t> sum_ = std::vector<int32_t>(8192);
  std::vector<float> mixed_ = std::vector<float>(8192);
};

int ScancodeToVk(SDL_Scancode sc, SDL_Keycode kc) {
  if (kc >= SDLK_a && kc <= SDLK_z) return int('A' + (kc - SDLK_a));
  if (kc >= SDLK_0 && kc <= SDLK_9) return int('0' + (kc - SDLK_0));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return int('A' + (sc - SDL_SCANCODE_A));
  switch (sc) {
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_1: return VK_NUMPAD1;
    case SDL_SCANCODE_KP_2: return VK_NUMPAD2;
    case SDL_SCANCODE_KP_3: return VK_NUMPAD3;
    case SDL_SCANCODE_KP_4: return VK_NUMPAD4;
    case SDL_SCANCODE_KP_5: return VK_NUMPAD5;
    case SDL_SCANCODE_KP_6: return VK_NUMPAD6;
    case SDL_SCANCODE_KP_7: return VK_NUMPAD7;
    case SDL_SCANCODE_KP_8: return VK_NUMPAD8;
    case SDL_SCANCODE_KP_9: return VK_NUMPAD9;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    default: return 0;
  }
}

// The key code a key-down event reports: left and right modifier keys as their common code.
int EventKey(int vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

TShiftState ShiftOf(uint16_t mod) {
  TShiftState s = 0;
  if (mod & KMOD_SHIFT) s |= ssShift;
  if (mod & KMOD_ALT) s |= ssAlt;
  if (mod & KMOD_CTRL) s |= ssCtrl;
  return s;
}

class SdlBackend : public Backend {
 public:
  SdlBackend() {
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool driverAsked = asked && *asked;
    if (!driverAsked) {
      // Only drivers that can show a window here: a display that cannot be reached is reported
      // in the program's own words, not by the libraries SDL would try.
      std::vector<std::string> order;
      for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) order.push_back(SDL_GetVideoDriver(i));
      const std::vector<std::string> drivers = VideoDriversToTry(order, ThisMachine());
      if (drivers.empty()) throw DXError(kNeedsDisplay);
      SDL_SetHint(SDL_HINT_VIDEODRIVER, DriverList(drivers).c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
      if (!driverAsked) throw DXError(kNeedsDisplay);
      throw DXError(std::string("Cannot start the video system: ") + SDL_GetError());
    }
    // Without a display SDL may fall back to a driver that shows nothing; the program would
    // then run unseen. Such a driver is used only when the user asked for it (tests do).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driverAsked && driver && IsWindowless(driver)) {
      SDL_Quit();
      throw DXError(kNeedsDisplay);
    }
    down_.fill(false);
  }

  ~SdlBackend() override {
    audio_.Close();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool OpenDisplay(int width, int height, int) override {
    if (!window_) {
      // The window covers the display before it asks to be full screen. SDL takes the window
      // to be the display's size once it has asked; a window manager grants that or resizes the
      // window and says so, but without one nobody answers, and only a window made at that
      // size really has it. Borderless, so that a manager that declines adds no frame.
      SDL_Rect bounds{SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height};
      if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        bounds = SDL_Rect{SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height};
      window_ = SDL_CreateWindow(caption_.c_str(), bounds.x, bounds.y, bounds.w, bounds.h,
                                 SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS);
      if (!window_) return false;
    }
    if (!renderer_) {
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
      if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
      if (!renderer_) return false;
    }
    if (!texture_ || texW_ != width || texH_ != height) {
      if (texture_) SDL_DestroyTexture(texture_);
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");  // smooth scaling to the display
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                   width, height);
      if (!texture_) return false;
      texW_ = width;
      texH_ = height;
    }
    SDL_RenderSetVSync(renderer_, waitVBlank_ ? 1 : 0);
    SDL_RenderSetLogicalSize(renderer_, width, height);  // letterboxed, mouse in logical pixels
    refreshPeriodMs_ = PeriodOfDisplay();
    SDL_ShowCursor(SDL_DISABLE);
    TakePointerPosition();
    return true;
  }

  void CloseDisplay() override {}  // the window stays until the program ends

  void Present(SDL_Surface* frame) override {
    if (!renderer_ || !texture_ || !frame) return;
    SDL_UpdateTexture(texture_, nullptr, frame->pixels, frame->pitch);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    if (window_) SDL_SetWindowTitle(window_, caption.c_str());
  }
  std::string Caption() const override { return caption_; }

  bool PollEvent(Event& e) override {
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
      if (Translate(ev, e)) return true;
    return false;
  }

  bool WaitEvent(Event& e, uint32_t timeoutMs) override {
    SDL_Event ev;
    const uint32_t start = SDL_GetTicks();
    for (;;) {
      const uint32_t spent = SDL_GetTicks() - start;
      if (spent >= timeoutMs) return false;
      if (!SDL_WaitEventTimeout(&ev, int(timeoutMs - spent))) return false;
      if (Translate(ev, e)) return true;
    }
  }

  void PumpEvents() override { SDL_PumpEvents(); }

  uint32_t RefreshPeriodMs() override { return refreshPeriodMs_; }

  void SetWaitVBlank(bool wait) override {
    waitVBlank_ = wait;
    if (renderer_) SDL_RenderSetVSync(renderer_, wait ? 1 : 0);  // no vsync: nothing to change
  }

  bool IsKeyDown(int vk) override {
    if (vk <= 0 || vk >= kKeyCodeCount) return false;
    switch (vk) {
      case VK_SHIFT: return down_[VK_LSHIFT] || down_[VK_RSHIFT];
      case VK_CONTROL: return down_[VK_LCONTROL] || down_[VK_RCONTROL];
      case VK_MENU: return down_[VK_LMENU] || down_[VK_RMENU];
      default: return down_[vk];
    }
  }

  bool OsKeyDown(int vk) override {
    SDL_PumpEvents();
    int n = 0;
    const Uint8* state = SDL_GetKeyboardState(&n);
    for (int sc = 0; sc < n; ++sc) {
      if (!state[sc]) continue;
      const int k = ScancodeToVk(SDL_Scancode(sc), SDL_GetKeyFromScancode(SDL_Scancode(sc)));
      if (k == vk || EventKey(k) == vk) return true;
    }
    return false;
  }

  TPoint MousePos() override { return mouse_; }
  bool IsActive() override { return active_; }
  void Beep() override { audio_.Beep(); }
  Clock& GetClock() override { return clock_; }
  AudioDevice& Audio() override { return audio_; }

 private:
  // The period of the display the window is on, rounded up; 60 Hz when the mode does not say.
  uint32_t PeriodOfDisplay() const {
    int hz = 0;
    SDL_DisplayMode mode;
    const int index = window_ ? SDL_GetWindowDisplayIndex(window_) : -1;
    if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0) hz = mode.refresh_rate;
    if (hz <= 0) hz = 60;
    return uint32_t((1000 + hz - 1) / hz);
  }

  static constexpr const char* kNeedsDisplay =
      "this program needs a display: no X11 or Wayland display was found (DISPLAY is not set); "
      "start it in a graphical session";

  static bool IsWindowless(const std::string& driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
  }

  // The pointer's position where it is now, in logical pixels: motion events only report it once
  // the mouse moves.
  void TakePointerPosition() {
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window_, &wx, &wy);
    float lx = 0, ly = 0;
    SDL_RenderWindowToLogical(renderer_, gx - wx, gy - wy, &lx, &ly);
    mouse_ = TPoint{int(lx), int(ly)};
  }

  bool Translate(const SDL_Event& ev, Event& e) {
    e = Event{};
    switch (ev.type) {
      case SDL_QUIT:
        e.kind = Event::Quit;
        return true;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && !active_) {
          active_ = true;
          e.kind = Event::Activate;
          return true;
        }
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST && active_) {
          active_ = false;
          down_.fill(false);
          e.kind = Event::Deactivate;
          return true;
        }
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
          e.kind = Event::Quit;
          return true;
        }
        return false;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const int vk = ScancodeToVk(ev.key.keysym.scancode, ev.key.keysym.sym);
        if (vk <= 0 || vk >= kKeyCodeCount) return false;
        const bool isDown = ev.type == SDL_KEYDOWN;
        down_[vk] = isDown;
        if (isDown && vk == VK_F4 && (ev.key.keysym.mod & KMOD_ALT)) {
          e.kind = Event::Quit;
          return true;
        }
        e.kind = isDown ? Event::KeyDown : Event::KeyUp;
        e.key = EventKey(vk);
        e.repeat = ev.key.repeat != 0;
        e.shift = ShiftOf(ev.key.keysym.mod);
        return true;
      }
      case SDL_MOUSEMOTION:
        mouse_ = TPoint{ev.motion.x, ev.motion.y};
        return false;
      case SDL_MOUSEBUTTONDOWN:
        mouse_ = TPoint{ev.button.x, ev.button.y};
        e.kind = Event::MouseDown;
        e.button = ev.button.button == SDL_BUTTON_RIGHT ? mbRight
                   : ev.button.button == SDL_BUTTON_MIDDLE ? mbMiddle
                                                           : mbLeft;
        e.shift = ShiftOf(uint16_t(SDL_GetModState()));
        e.x = ev.button.x;
        e.y = ev.button.y;
        return true;
      default:
        return false;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texW_ = 0, texH_ = 0;
  std::string caption_ = "Marvolet";
  std::array<bool, kKeyCodeCount> down_{};
  TPoint mouse_{0, 0};
  bool active_ = true;
  bool waitVBlank_ = true;
  uint32_t refreshPeriodMs_ = 17;
  SdlClock clock_;
  MixerAudio audio_;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }

bool CaptureMixerOutput(Backend& sdlBackend, std::function<void(const int16_t*, size_t)> capture) {
  auto* mixer = dynamic_cast<MixerAudio*>(&sdlBackend.Audio());
  if (!mixer || !mixer->IsOpen()) return false;
  mixer->Capture(std::move(capture));
  return true;
}

}  // namespace dx
