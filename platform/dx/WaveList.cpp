/*
 * Builds and inspects 16-bit PCM WAV byte buffers, and manages wave lists that register themselves
 * with a TDXSound. Opening the sound device loads every item of every list, and closing it
 * releases them. Each item keeps its file bytes, a device wave handle (-1 while not loaded) and
 * the voice ids it has started, so bytes loaded before the device opens are kept and loaded later.
 */
#include "platform/dx/WaveList.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/dx/Types.h"

namespace dx {

std::vector<uint8_t> EncodeWave(const std::vector<int16_t>& samples, int rate, int channels) {
  std::vector<uint8_t> out;
  // Values are written little-endian, as the WAV format requires.
  const auto u16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  const auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i]));
  };
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  out.reserve(44 + dataBytes);
  tag("RIFF");
  // The RIFF size is the file size minus 8 bytes. For example, 1000 mono samples give 2000 data
  // bytes and a RIFF size of 2036; at 22050 Hz the byte rate is 44100.
  u32(36 + dataBytes);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(uint32_t(channels));
  u32(uint32_t(rate));
  u32(uint32_t(rate * channels * 2));  // bytes per second
  u16(uint32_t(channels * 2));         // bytes per frame
  u16(16);                             // bits per sample
  tag("data");
  u32(dataBytes);
  for (int16_t v : samples) u16(uint16_t(v));
  return out;
}

double WavePcmPeak(const std::vector<uint8_t>& wav) {
  const auto u16 = [&](size_t at) { return uint32_t(wav[at]) | uint32_t(wav[at + 1]) << 8; };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Anything that is not a recognisable 16-bit PCM wave reports a peak of 1.0.
  if (wav.size() < 12 || !std::equal(wav.begin(), wav.begin() + 4, "RIFF") ||
      !std::equal(wav.begin() + 8, wav.begin() + 12, "WAVE"))
    return 1.0;
  bool pcm16 = false;
  for (size_t at = 12; at + 8 <= wav.size();) {
    const uint32_t size = u32(at + 4);
    // end is clamped to the buffer, so a data chunk whose declared size exceeds the file is only
    // scanned as far as the file goes.
    const size_t body = at + 8, end = body + std::min<size_t>(size, wav.size() - body);
    if (std::equal(wav.begin() + long(at), wav.begin() + long(at) + 4, "fmt ")) {
      // The last fmt chunk seen before data decides whether the samples are read as 16-bit PCM.
      pcm16 = size >= 16 && end - body >= 16 && u16(body) == 1 && u16(body + 14) == 16;
    } else if (std::equal(wav.begin() + long(at), wav.begin() + long(at) + 4, "data")) {
      if (!pcm16) return 1.0;
      int peak = 0;
      for (size_t i = body; i + 1 < end; i += 2)
        peak = std::max(peak, std::abs(int(int16_t(u16(i)))));
      // The peak is normalised to 32767. A sample of -32768 gives 32768 / 32767, which is capped
      // at 1.0.
      return std::min(1.0, peak / 32767.0);
    }
    // Chunk bodies of odd size are followed by one pad byte.
    at = body + size + (size & 1);
    if (at < body) break;  // a size that wraps
  }
  return 1.0;
}

TDXSound::~TDXSound() {
  for (TDXWaveList* l : lists_) {
    for (auto& i : l->items_) i->Release();
    // Detaching each list means a list destroyed later does not touch this freed sound.
    l->sound_ = nullptr;
  }
  device_.Close();
}

void TDXSound::OpenSoundDevice() {
  if (!device_.IsOpen() && !device_.Open()) throw DXError("Sound device cannot be opened");
  // Prepare skips items that are already loaded, so opening again only loads what is missing.
  for (TDXWaveList* l : lists_)
    for (auto& i : l->items_) i->Prepare();
}

void TDXSound::CloseSoundDevice() {
  for (TDXWaveList* l : lists_)
    for (auto& i : l->items_) i->Release();
  device_.Close();
}

TWaveCollectionItem::~TWaveCollectionItem() { Release(); }

void TWaveCollectionItem::SetLooped(bool looped) {
  Stop();
  looped_ = looped;
}

int TWaveCollectionItem::MostCopies() const {
  if (looped_) return 1;
  return MaxPlayingCount > 0 ? MaxPlayingCount : kDefaultCopyCap;
}

void TWaveCollectionItem::LoadWaveFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DXError("Cannot open file \"" + path + "\". No such file or directory");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || !std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") ||
      !std::equal(bytes.begin() + 8, bytes.begin() + 12, "WAVE"))
    throw DXError("Wave format is not valid");
  LoadFromBytes(bytes);
}

void TWaveCollectionItem::LoadFromBytes(const std::vector<uint8_t>& wav) {
  // Release clears wave_ so that Prepare, which skips a loaded item, loads the new bytes. Without
  // an open device the bytes wait for OpenSoundDevice.
  Release();
  wav_ = wav;
  Prepare();
}

int TWaveCollectionItem::PlayingCount() const {
  AudioDevice* dev = owner_->Device();
  if (!dev) return 0;
  return int(std::count_if(copies_.begin(), copies_.end(), [&](int64_t v) { return dev->IsPlaying(v); }));
}

void TWaveCollectionItem::Prepare() {
  AudioDevice* dev = owner_->Device();
  if (!dev || wave_ >= 0 || !dev->IsOpen() || wav_.empty()) return;
  wave_ = dev->LoadWave(wav_, Name);
}

void TWaveCollectionItem::Release() {
  AudioDevice* dev = owner_->Device();
  if (dev) {
    for (int64_t v : copies_) dev->Stop(v);
    if (wave_ >= 0) dev->FreeWave(wave_);
  }
  copies_.clear();
  wave_ = -1;
}

void TWaveCollectionItem::Start() {
  AudioDevice* d = owner_->Device();
  if (!d || wave_ < 0 || !d->IsOpen()) return;
  AudioDevice& dev = *d;
  if (looped_) {
    Stop();
    // A looped wave keeps a single voice, and a Play result of 0 is not recorded.
    if (int64_t v = dev.Play(wave_, true)) copies_.push_back(v);
    return;
  }
  // The first copy that is not playing is played again in its place; else, at the cap, the
  // oldest is restarted and becomes the newest; else a new copy joins.
  const int cap = MostCopies();
  for (int64_t& v : copies_) {
    if (!dev.IsPlaying(v)) {
      dev.Stop(v);
      v = dev.Play(wave_, false);
      return;
    }
  }
  if (int(copies_.size()) >= cap && !copies_.empty()) {
    dev.Stop(copies_.front());
    copies_.erase(copies_.begin());
  }
  copies_.push_back(dev.Play(wave_, false));
}

void TWaveCollectionItem::Stop() {
  if (AudioDevice* dev = owner_->Device())
    for (int64_t v : copies_) dev->Stop(v);
  // The copies are forgotten even when there is no device to stop them.
  copies_.clear();
}

TDXWaveList::TDXWaveList(TDXSound& sound) : sound_(&sound) { sound_->lists_.push_back(this); }

TDXWaveList::~TDXWaveList() {
  // Items are destroyed first, while this list and its sound are still reachable, because their
  // destructors release through the owner's device.
  items_.clear();
  if (sound_) {
    auto& l = sound_->lists_;
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
  }
}

TWaveCollectionItem& TDXWaveList::Add() {
  // Each item is created with this list as its owner, which gives it the device.
  items_.push_back(std::make_unique<TWaveCollectionItem>(this));
  return *items_.back();
}

TWaveCollectionItem& TDXWaveList::AddFromBytes(const std::string& name, const std::vector<uint8_t>& wav) {
  TWaveCollectionItem& item = Add();
  item.Name = name;
  item.LoadFromBytes(wav);
  return item;
}

TWaveCollectionItem* TDXWaveList::WaveAt(int index) const {
  return index >= 0 && index < Count() ? items_[index].get() : nullptr;
}

int TDXWaveList::IndexOfName(const std::string& name) const {
  // The first name that matches without regard to ASCII case wins.
  for (int i = 0; i < Count(); ++i)
    if (SameNameAscii(items_[i]->Name, name)) return i;
  return -1;
}

TWaveCollectionItem& TDXWaveList::FindWave(const std::string& name) const {
  const int i = IndexOfName(name);
  // Unlike IndexOfName and WaveAt, a missing name throws instead of returning a sentinel.
  if (i < 0) throw DXError("Wave '" + name + "' not found");
  return *items_[i];
}

}  // namespace dx
