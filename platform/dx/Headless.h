#pragma once
// The headless backend: the same surfaces with no window, a manual clock, scripted input and
// events, recorded sound. Tests and the game's own tests drive the program through it.
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dx/Backend.h"

namespace dx {

// A clock that moves only when told; SleepMs advances it (and records the sleep). OnSleep, when
// set, runs after each sleep: a test scripts what happens while the program sleeps.
class ManualClock : public Clock {
 public:
  uint32_t NowMs() override { return now_; }
  void SleepMs(uint32_t ms) override {
    sleeps.push_back(ms);
    now_ += ms;
    if (OnSleep) OnSleep(ms);
  }
  void Advance(uint32_t ms) { now_ += ms; }
  void Set(uint32_t ms) { now_ = ms; }
  std::vector<uint32_t> sleeps;  // every SleepMs call, in order
  std::function<void(uint32_t)> OnSleep;

 private:
  uint32_t now_ = 0;
};

// Sound that only records what would have played.
class RecordingAudio : public AudioDevice {
 public:
  struct Entry {
    enum Kind { Play, Stop } kind;
    std::string name;  // the wave's name
    int64_t voice;
    bool looped;
  };
  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  int LoadWave(const std::vector<uint8_t>& wav, const std::string& name) override;
  void FreeWave(int wave) override;
  int64_t Play(int wave, bool looped) override;
  void Stop(int64_t voice) override;
  bool IsPlaying(int64_t voice) override;

  // Test controls: whether Open() succeeds, and ending a voice as if it had played out.
  bool failOpen = false;
  void Finish(int64_t voice);
  void FinishAll();
  std::vector<Entry> log;
  std::set<int64_t> playing;  // voices now sounding

 private:
  bool open_ = false;
  std::vector<std::string> waves_;  // index = wave id; empty name = freed
  int64_t nextVoice_ = 1;
  std::map<int64_t, int> voiceWave_;
};

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();

  bool OpenDisplay(int width, int height, int bits) override;
  void CloseDisplay() override;
  void Present(SDL_Surface* frame) override;
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  std::string Caption() const override { return caption_; }
  bool PollEvent(Event& e) override;
  bool WaitEvent(Event& e, uint32_t timeoutMs) override;  // no event: advances the clock
  void PumpEvents() override { ++pumps; }  // the scripted queue stays as it is
  uint32_t RefreshPeriodMs() override { return refreshPeriodMs; }
  void SetWaitVBlank(bool wait) override { waitVBlank = wait; }
  bool IsKeyDown(int vk) override;
  bool OsKeyDown(int vk) override;
  TPoint MousePos() override { return mouse; }
  bool IsActive() override { return active; }
  void Beep() override { ++beeps; }
  Clock& GetClock() override { return clock; }
  AudioDevice& Audio() override { return audio; }

  // Scripting. Keys held feed both IsKeyDown and OsKeyDown (osKeys adds keys only the OS sees).
  void PressKey(int vk) { keys.insert(vk); }
  void ReleaseKey(int vk) { keys.erase(vk); }
  void PushEvent(const Event& e) { events.push_back(e); }

  ManualClock clock;
  RecordingAudio audio;
  std::set<int> keys;
  std::set<int> osKeys;
  std::deque<Event> events;
  TPoint mouse{0, 0};
  bool active = true;
  bool failOpenDisplay = false;  // OpenDisplay reports that the mode cannot be set
  bool displayOpen = false;
  int presents = 0;
  int pumps = 0;
  // A 60 Hz display; 0 shows every frame.
  uint32_t refreshPeriodMs = 17;
  bool waitVBlank = true;
  int beeps = 0;
  // When not empty, every presented frame is saved as <saveFramesPrefix><n>.png (n from 0).
  std::string saveFramesPrefix;

 private:
  std::string caption_;
};

}  // namespace dx
