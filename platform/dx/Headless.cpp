/*
 * Implements the headless sound device and backend: sound is recorded as a log of plays and stops,
 * and events come from a scripted queue. Reading an event updates focus and held keys as the real
 * window would. Waiting on an empty queue advances the manual clock instead of sleeping, so a test
 * runs the message loop at no real-time cost.
 */
#include "platform/dx/Headless.h"

#include <SDL.h>
#include <SDL_image.h>

#include <string>

#include "platform/dx/WaveList.h"

namespace dx {

bool RecordingAudio::Open() {
  if (failOpen) return false;
  open_ = true;
  return true;
}

void RecordingAudio::Close() {
  open_ = false;
  playing.clear();
  voiceWave_.clear();
  waves_.clear();
}

int RecordingAudio::LoadWave(const std::vector<uint8_t>& wav, const std::string& name) {
  // Anything under 12 bytes is refused; longer bytes are accepted without being parsed.
  if (!open_ || wav.size() < 12) return -1;
  // An empty name is stored as a space because an empty name marks a freed wave.
  waves_.push_back(name.empty() ? std::string(" ") : name);
  return int(waves_.size()) - 1;
}

void RecordingAudio::FreeWave(int wave) {
  // The slot stays, so the other wave ids keep their meaning; an unknown id does nothing.
  if (wave >= 0 && wave < int(waves_.size())) waves_[wave].clear();
}

int64_t RecordingAudio::Play(int wave, bool looped) {
  if (!open_ || wave < 0 || wave >= int(waves_.size()) || waves_[wave].empty()) return 0;
  // Voice ids start at 1 and are never reused, even after Close, so 0 can mean nothing played.
  const int64_t v = nextVoice_++;
  voiceWave_[v] = wave;
  playing.insert(v);
  log.push_back({Entry::Play, waves_[wave], v, looped});
  return v;
}

void RecordingAudio::Stop(int64_t voice) {
  auto it = voiceWave_.find(voice);
  if (it == voiceWave_.end()) return;
  // A Stop is logged only for a voice still playing; stopping a finished voice leaves no entry.
  if (playing.erase(voice)) log.push_back({Entry::Stop, waves_[it->second], voice, false});
}

bool RecordingAudio::IsPlaying(int64_t voice) { return playing.count(voice) != 0; }

void RecordingAudio::Finish(int64_t voice) { playing.erase(voice); }
void RecordingAudio::FinishAll() { playing.clear(); }

HeadlessBackend::HeadlessBackend() = default;

bool HeadlessBackend::OpenDisplay(int, int, int) {
  if (failOpenDisplay) return false;
  displayOpen = true;
  return true;
}

void HeadlessBackend::CloseDisplay() { displayOpen = false; }

void HeadlessBackend::Present(SDL_Surface* frame) {
  if (frame && !saveFramesPrefix.empty())
    IMG_SavePNG(frame, (saveFramesPrefix + std::to_string(presents) + ".png").c_str());
  ++presents;
}

bool HeadlessBackend::PollEvent(Event& e) {
  if (events.empty()) return false;
  e = events.front();
  events.pop_front();
  // Focus and held keys follow the events, as the real window's state would.
  if (e.kind == Event::Activate) active = true;
  if (e.kind == Event::Deactivate) active = false;
  if (e.kind == Event::KeyDown) keys.insert(e.key);
  if (e.kind == Event::KeyUp) keys.erase(e.key);
  return true;
}

bool HeadlessBackend::WaitEvent(Event& e, uint32_t timeoutMs) {
  if (PollEvent(e)) return true;
  // An empty queue advances the clock by the whole timeout, as if the wait had slept it out.
  clock.Advance(timeoutMs);
  return false;
}

bool HeadlessBackend::IsKeyDown(int vk) {
  if (keys.count(vk)) return true;
  switch (vk) {
    case VK_SHIFT: return keys.count(VK_LSHIFT) || keys.count(VK_RSHIFT);
    case VK_CONTROL: return keys.count(VK_LCONTROL) || keys.count(VK_RCONTROL);
    case VK_MENU: return keys.count(VK_LMENU) || keys.count(VK_RMENU);
    default: return false;
  }
}

bool HeadlessBackend::OsKeyDown(int vk) { return osKeys.count(vk) || IsKeyDown(vk); }

}  // namespace dx
