#pragma once
// Sound: the sound device and the named wave list. Items play through the backend's audio
// device; with no device, or a failing one, every call is silent and nothing stops the game.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dx/Backend.h"

namespace dx {

// A RIFF WAVE file image of 16-bit PCM samples (channels interleaved).
std::vector<uint8_t> EncodeWave(const std::vector<int16_t>& samples, int rate, int channels);
// The largest sample of a RIFF WAVE file image of 16-bit PCM, as a share of full scale; 1 for a
// file it cannot read as such.
double WavePcmPeak(const std::vector<uint8_t>& wav);

class TDXWaveList;

class TDXSound {
 public:
  explicit TDXSound(AudioDevice& device) : device_(device) {}
  ~TDXSound();
  // Opens the device and makes every item of the attached wave lists ready to play (also items
  // added while it was closed). Throws DXError when no sound device can be used.
  void OpenSoundDevice();
  void CloseSoundDevice();
  bool Initialized() const { return device_.IsOpen(); }
  AudioDevice& Device() { return device_; }

 private:
  friend class TDXWaveList;
  AudioDevice& device_;
  std::vector<TDXWaveList*> lists_;
};

// Copies of one wave that may sound at once when MaxPlayingCount is 0; beyond it the oldest copy
// is restarted, so an item started every tick never exhausts the mixer.
constexpr int kDefaultCopyCap = 4;

class TWaveCollectionItem {
 public:
  explicit TWaveCollectionItem(TDXWaveList* owner) : owner_(owner) {}
  ~TWaveCollectionItem();
  TWaveCollectionItem(const TWaveCollectionItem&) = delete;
  TWaveCollectionItem& operator=(const TWaveCollectionItem&) = delete;

  std::string Name;
  int MaxPlayingCount = 0;  // 0: no limit of the item's own (kDefaultCopyCap applies)

  bool Looped() const { return looped_; }
  void SetLooped(bool looped);  // stops the item first

  // A RIFF WAVE file into the item; throws DXError when the file cannot be read.
  void LoadWaveFile(const std::string& path);
  void LoadFromBytes(const std::vector<uint8_t>& wav);
  const std::vector<uint8_t>& Wave() const { return wav_; }
  // Ready to play: the device is open and took the wave.
  bool Ready() const { return wave_ >= 0; }
  // Copies that exist (playing or not), oldest first.
  int CopyCount() const { return int(copies_.size()); }
  int PlayingCount() const;
  // The most copies that may sound at once: 1 for a looped item, else MaxPlayingCount or the
  // default cap.
  int MostCopies() const;

 private:
  friend class TDXWaveList;
  friend class TDXSound;
  void Prepare();   // hands the wave to the open device
  void Release();   // forgets the device's wave and copies
  void Start();
  void Stop();

  TDXWaveList* owner_;
  std::vector<uint8_t> wav_;
  bool looped_ = false;
  int wave_ = -1;
  std::vector<int64_t> copies_;  // voices, oldest first
};

class TDXWaveList {
 public:
  explicit TDXWaveList(TDXSound& sound);
  ~TDXWaveList();
  TDXWaveList(const TDXWaveList&) = delete;
  TDXWaveList& operator=(const TDXWaveList&) = delete;

  int Count() const { return int(items_.size()); }
  TWaveCollectionItem& Add();
  TWaveCollectionItem& AddFromBytes(const std::string& name, const std::vector<uint8_t>& wav);
  TWaveCollectionItem* WaveAt(int index) const;
  int IndexOfName(const std::string& name) const;  // ignores ASCII case; -1 when none
  // The item of that name (ignoring ASCII case); throws DXError "Wave '<name>' not found".
  TWaveCollectionItem& FindWave(const std::string& name) const;

  // A looped item: stopped, rewound and played looped. Any other item: the first copy that is
  // not playing, else (when MaxPlayingCount, or the default cap, is reached) the oldest copy,
  // which then counts as the newest, else a new copy; that copy is rewound and played once.
  // Returns at once; an item that is not ready plays nothing.
  void StartPlayback(TWaveCollectionItem& item) { item.Start(); }
  // Stops every copy of the item.
  void StopPlayback(TWaveCollectionItem& item) { item.Stop(); }

  TDXSound* Sound() const { return sound_; }  // nullptr once the sound component is gone

 private:
  friend class TDXSound;
  friend class TWaveCollectionItem;
  AudioDevice* Device() const { return sound_ ? &sound_->Device() : nullptr; }
  TDXSound* sound_;
  std::vector<std::unique_ptr<TWaveCollectionItem>> items_;
};

}  // namespace dx
