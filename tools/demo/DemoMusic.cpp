// The background music: a short march in A minor, synthesised note by note. Every note is
// mixed into a ring the length of the tune, so tails that run past the end sound on at the
// start and the loop has no seam.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "game/builtin/Paint.h"
#include "platform/dx/WaveList.h"
#include "tools/demo/DemoContent.h"

namespace demo {
namespace {

constexpr double kTwoPi = 2 * paint::kPi;
constexpr double kBeat = 0.5;  // 120 beats a minute
constexpr int kBars = 16;
constexpr int kFrames = static_cast<int>(kBars * 4 * kBeat * kMusicRate);

double Frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

class Ring {
 public:
  Ring() : left_(kFrames, 0.0), right_(kFrames, 0.0) {}
  // Adds a mono sound at a start time (seconds), panned -1 (left) .. 1 (right).
  void Add(double start, const std::vector<double>& sound, double pan) {
    const int first = static_cast<int>(std::lround(start * kMusicRate));
    const double l = std::sqrt(0.5 * (1 - pan)), r = std::sqrt(0.5 * (1 + pan));
    for (size_t i = 0; i < sound.size(); ++i) {
      const size_t k = (static_cast<size_t>(first) + i) % kFrames;
      left_[k] += sound[i] * l;
      right_[k] += sound[i] * r;
    }
  }
  std::vector<int16_t> Mix() const {
    std::vector<int16_t> out(2 * size_t(kFrames));
    double peak = 1e-9;
    for (int i = 0; i < kFrames; ++i) peak = std::max({peak, std::abs(left_[i]), std::abs(right_[i])});
    // Peaks sit near -5 dB, leaving room for the sound effects mixed over the music.
    const double drive = 1.2 / peak;
    for (int i = 0; i < kFrames; ++i) {
      out[2 * i] = static_cast<int16_t>(std::lround(18000 * std::tanh(left_[i] * drive)));
      out[2 * i + 1] = static_cast<int16_t>(std::lround(18000 * std::tanh(right_[i] * drive)));
    }
    return out;
  }

 private:
  std::vector<double> left_, right_;
};

// Attack, decay to a sustain level, release after `hold` seconds.
double Envelope(double t, double hold, double attack, double decay, double sustain, double release) {
  double level;
  if (t < attack) level = t / attack;
  else if (t < attack + decay) level = 1 - (1 - sustain) * (t - attack) / decay;
  else level = sustain;
  if (t > hold) level *= std::max(0.0, 1 - (t - hold) / release);
  return level;
}

uint32_t noiseState = 12345;
double Noise() {
  noiseState = noiseState * 1664525u + 1013904223u;
  return (noiseState >> 8) / double(1 << 24) * 2 - 1;
}

enum class Voice { Lead, Bass, Arp };

std::vector<double> Note(Voice v, int midi, double seconds) {
  const double release = v == Voice::Bass ? 0.04 : v == Voice::Arp ? 0.06 : 0.09;
  const double hold = std::max(0.02, seconds - release * 0.5);
  const size_t n = static_cast<size_t>((hold + release) * kMusicRate);
  std::vector<double> s(n);
  const double f = Frequency(midi);
  double phase = 0, low = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kMusicRate;
    double x;
    switch (v) {
      case Voice::Lead: {
        const double vib = 1 + 0.004 * std::sin(kTwoPi * 5.5 * t) * std::min(1.0, t * 4);
        phase += f * vib / kMusicRate;
        const double p = phase - std::floor(phase);
        const double square = p < 0.5 ? 1 : -1;
        const double tri = 4 * std::abs(p - 0.5) - 1;
        x = 0.45 * square + 0.55 * tri;
        low += (x - low) * 0.35;
        x = low * Envelope(t, hold, 0.01, 0.12, 0.7, release);
        break;
      }
      case Voice::Bass: {
        phase += f / kMusicRate;
        const double p = phase - std::floor(phase);
        x = p < 0.25 ? 1 : -0.33;
        low += (x - low) * 0.12;
        x = low * Envelope(t, hold, 0.004, 0.08, 0.6, release);
        break;
      }
      case Voice::Arp: {
        phase += f / kMusicRate;
        const double p = phase - std::floor(phase);
        x = (4 * std::abs(p - 0.5) - 1) * Envelope(t, hold, 0.003, 0.05, 0.35, release);
        break;
      }
    }
    s[i] = x;
  }
  return s;
}

std::vector<double> Kick() {
  std::vector<double> s(static_cast<size_t>(0.28 * kMusicRate));
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kMusicRate;
    phase += (45 + 95 * std::exp(-t * 30)) / kMusicRate;
    s[i] = std::sin(kTwoPi * phase) * std::exp(-t * 11) * std::min(1.0, t * 2000);
  }
  return s;
}

std::vector<double> Snare() {
  std::vector<double> s(static_cast<size_t>(0.2 * kMusicRate));
  double low = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kMusicRate;
    const double n = Noise();
    low += (n - low) * 0.5;
    s[i] = ((n - low) * 0.8 * std::exp(-t * 18) + 0.5 * std::sin(kTwoPi * 185 * t) * std::exp(-t * 30)) *
           std::min(1.0, t * 3000);
  }
  return s;
}

std::vector<double> HiHat() {
  std::vector<double> s(static_cast<size_t>(0.05 * kMusicRate));
  double prev = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kMusicRate;
    const double n = Noise();
    s[i] = (n - prev) * 0.5 * std::exp(-t * 90) * std::min(1.0, t * 4000);
    prev = n;
  }
  return s;
}

struct Step {
  int Midi;   // 0: rest
  int Eighths;
};

}  // namespace

std::vector<int16_t> MakeMusic() {
  noiseState = 12345;
  Ring ring;
  const double eighth = kBeat / 2;
  // chords of each bar: root of the bass and the arpeggio's three notes
  const int roots[4] = {45, 41, 48, 43};           // A, F, C, G
  const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
  const std::vector<Step> tuneA[4] = {
      {{76, 2}, {69, 1}, {72, 1}, {76, 2}, {74, 1}, {72, 1}},
      {{72, 2}, {69, 1}, {72, 1}, {77, 2}, {76, 1}, {74, 1}},
      {{76, 3}, {79, 1}, {76, 2}, {72, 2}},
      {{74, 2}, {71, 1}, {74, 1}, {67, 2}, {0, 2}}};
  const std::vector<Step> tuneB[4] = {
      {{81, 4}, {79, 2}, {76, 2}},
      {{77, 4}, {76, 2}, {72, 2}},
      {{76, 2}, {79, 2}, {84, 2}, {79, 2}},
      {{83, 3}, {81, 1}, {79, 2}, {74, 2}}};
  const std::vector<Step> lastBar = {{74, 2}, {76, 1}, {74, 1}, {71, 2}, {69, 2}};
  const auto kick = Kick(), snare = Snare(), hat = HiHat();

  for (int bar = 0; bar < kBars; ++bar) {
    const double t0 = bar * 4 * kBeat;
    const int chord = bar % 4;
    // bass: root, root, octave, root in eighths, walking up at the end of each phrase
    const int pattern[8] = {0, 0, 12, 0, 0, 12, 0, 7};
    for (int e = 0; e < 8; ++e) ring.Add(t0 + e * eighth, Note(Voice::Bass, roots[chord] + pattern[e], eighth * 0.9), 0.0);
    // arpeggio in sixteenths
    for (int k = 0; k < 16; ++k) {
      const int note = chords[chord][(k % 4 == 3) ? 1 : k % 4] + ((k / 4) % 2 ? 12 : 0);
      ring.Add(t0 + k * eighth / 2, Note(Voice::Arp, note, eighth / 2), 0.45);
    }
    // drums: kick on 1 and 3, snare on 2 and 4 (from the third bar), hats on every eighth
    for (int b = 0; b < 4; ++b) {
      if (b % 2 == 0) ring.Add(t0 + b * kBeat, kick, 0.0);
      if (b % 2 == 1 && bar >= 2) ring.Add(t0 + b * kBeat, snare, -0.1);
    }
    if (bar % 4 == 3 && bar >= 2) ring.Add(t0 + 3.5 * kBeat, snare, 0.1);  // a fill into the next phrase
    for (int e = 0; e < 8; ++e) ring.Add(t0 + e * eighth, hat, e % 2 ? 0.5 : -0.3);
    // the tune: silent for the first phrase, then A, B and A with a closing bar
    if (bar >= 4) {
      const int phrase = bar / 4;
      const std::vector<Step>& steps = bar == kBars - 1 ? lastBar : phrase == 2 ? tuneB[chord] : tuneA[chord];
      double t = t0;
      for (const Step& s : steps) {
        if (s.Midi) ring.Add(t, Note(Voice::Lead, s.Midi, s.Eighths * eighth), -0.25);
        t += s.Eighths * eighth;
      }
    }
  }
  return ring.Mix();
}

bool WriteMusic(const std::string& folder) {
  const std::vector<uint8_t> wav = dx::EncodeWave(MakeMusic(), kMusicRate, kMusicChannels);
  const std::string path = folder + "背景音乐.wav";
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  if (f) return true;
  std::fprintf(stderr, "make_demo_content: could not write %s\n", path.c_str());
  return false;
}

}  // namespace demo
