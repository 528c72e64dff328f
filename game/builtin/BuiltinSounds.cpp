// The seven built-in sounds, synthesised as 16-bit mono PCM at 22050 Hz.
#include <algorithm>
#include <cmath>

#include "game/builtin/BuiltinArt.h"
#include "game/builtin/Paint.h"
#include "platform/dx/WaveList.h"

namespace {

constexpr int kRate = 22050;
using paint::kPi;

using Samples = std::vector<double>;

// A RIFF WAVE file image; samples are clipped to -1..1 after scaling by `gain`.
std::vector<uint8_t> Wav(const Samples& s, double gain) {
  std::vector<int16_t> pcm;
  pcm.reserve(s.size());
  for (double v : s) pcm.push_back(int16_t(std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767)));
  return dx::EncodeWave(pcm, kRate, 1);
}

Samples Make(double seconds) { return Samples(size_t(seconds * kRate), 0.0); }
double T(size_t i) { return double(i) / kRate; }

// Short fades at both ends so no sound starts or stops with a click.
void Edges(Samples& s, double fadeIn = 0.004, double fadeOut = 0.01) {
  size_t a = size_t(fadeIn * kRate), b = size_t(fadeOut * kRate);
  for (size_t i = 0; i < a && i < s.size(); ++i) s[i] *= double(i) / a;
  for (size_t i = 0; i < b && i < s.size(); ++i) s[s.size() - 1 - i] *= double(i) / b;
}

// A whoosh: noise through a resonant band-pass whose centre sweeps upward, under a rising tone.
Samples SceneMove() {
  Samples s = Make(0.7);
  paint::Rng rng(101);
  double lp = 0, bp = 0, phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = T(i) / 0.7;
    double fc = 300 * std::pow(10.0, t);  // 300 Hz to 3 kHz
    double f = 2 * std::sin(kPi * fc / kRate), q = 0.25;
    double n = rng.Range(-1, 1);
    lp += f * bp;
    double hp = n - lp - q * bp;
    bp += f * hp;
    phase += 2 * kPi * (180 + 520 * t * t) / kRate;
    double env = std::sin(kPi * std::min(1.0, t * 1.15));
    s[i] = env * (0.55 * bp + 0.18 * std::sin(phase));
  }
  Edges(s);
  return s;
}

// A shell strikes armour: a click of noise, then ringing metal partials that die away quickly.
Samples Clank() {
  Samples s = Make(0.32);
  paint::Rng rng(202);
  const double partials[][3] = {{523, 1.0, 18}, {1187, 0.7, 26}, {1861, 0.5, 34}, {2740, 0.35, 45}, {3410, 0.2, 60}};
  for (size_t i = 0; i < s.size(); ++i) {
    double t = T(i), v = 0;
    for (const auto& p : partials) v += p[1] * std::exp(-p[2] * t) * std::sin(2 * kPi * p[0] * t);
    v += rng.Range(-1, 1) * std::exp(-t * 160) * 1.2;
    s[i] = v * 0.32;
  }
  Edges(s, 0.001);
  return s;
}

// A bright rising arpeggio for a gem taken.
Samples GemTaken() {
  Samples s = Make(0.36);
  const double notes[] = {1046.5, 1318.5, 1568.0, 2093.0};
  for (int k = 0; k < 4; ++k) {
    size_t start = size_t(k * 0.065 * kRate);
    for (size_t i = start; i < s.size(); ++i) {
      double t = T(i - start);
      double env = std::min(1.0, t / 0.004) * std::exp(-t * 14);
      double ph = 2 * kPi * notes[k] * t;
      s[i] += env * (std::sin(ph) + 0.3 * std::sin(3 * ph) + 0.12 * std::sin(5 * ph)) * 0.3;
    }
  }
  Edges(s);
  return s;
}

// Propeller aircraft passing over: a buzzing drone pulsed by the blades, swelling and fading,
// dropping in pitch as it passes.
Samples Aircraft() {
  Samples s = Make(2.0);
  paint::Rng rng(303);
  double cycles = 0, lp = 0, soft = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = T(i) / 2.0;
    double f = 112 - 30 * t;
    cycles += f / kRate;
    double frac = cycles - std::floor(cycles);
    soft += 0.25 * ((1 - 2 * frac) - soft);  // a sawtooth with its sharpest edges taken off
    double blades = 0.6 + 0.4 * std::sin(2 * kPi * cycles * 0.25);
    lp += 0.08 * (rng.Range(-1, 1) - lp);
    double e = std::sin(kPi * t);
    s[i] = e * std::sqrt(e) * (0.5 * soft * blades + 0.5 * lp);
  }
  Edges(s, 0.02, 0.05);
  return s;
}

// The player tank's engine: a low, throbbing rumble of a whole number of periods, so that the
// copies started tick after tick run together into one steady hum.
Samples EngineHum() {
  const int period = 400;  // 55.125 Hz
  Samples s(size_t(period) * 10, 0.0);
  for (size_t i = 0; i < s.size(); ++i) {
    double ph = 2 * kPi * double(i % period) / period;
    double v = 0.55 * std::sin(ph) + 0.3 * std::sin(2 * ph + 0.5) + 0.18 * std::sin(3 * ph + 1.1) +
               0.1 * std::sin(5 * ph + 0.3) + 0.06 * std::sin(8 * ph);
    double throb = 0.8 + 0.2 * std::sin(2 * kPi * double(i) / (period * 2.5));
    s[i] = v * throb * 0.35;
  }
  Edges(s, 0.006, 0.012);
  return s;
}

// A short blast: a thump and a burst of noise whose brightness falls as it decays.
Samples ShortBlast() {
  Samples s = Make(0.5);
  paint::Rng rng(404);
  double lp = 0, lp2 = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = T(i);
    double cutoff = 0.5 * std::exp(-t * 7) + 0.03;
    double n = rng.Range(-1, 1);
    lp += cutoff * (n - lp);
    lp2 += cutoff * (lp - lp2);
    double thump = std::sin(2 * kPi * (70 - 30 * t) * t) * std::exp(-t * 12);
    s[i] = (lp2 * 2.2 * std::exp(-t * 6) + 0.7 * thump) * 0.6;
  }
  Edges(s, 0.001, 0.03);
  return s;
}

// A sparkling chime for a new gem: high bell tones, staggered, with a shimmer.
Samples GemBorn() {
  Samples s = Make(0.55);
  const double notes[][2] = {{2637, 0.0}, {3136, 0.06}, {3951, 0.12}, {5274, 0.18}};
  for (const auto& n : notes) {
    size_t start = size_t(n[1] * kRate);
    for (size_t i = start; i < s.size(); ++i) {
      double t = T(i - start);
      double env = std::min(1.0, t / 0.002) * std::exp(-t * 9);
      double ph = 2 * kPi * n[0] * t;
      s[i] += env * (std::sin(ph) + 0.25 * std::sin(2.76 * ph)) * (0.8 + 0.2 * std::sin(2 * kPi * 23 * t)) * 0.22;
    }
  }
  Edges(s);
  return s;
}

BuiltinSound Sound(const std::string& name, const Samples& s, double gain, int maxPlaying = 0) {
  BuiltinSound b;
  b.Name = name;
  b.Wav = Wav(s, gain);
  b.MaxPlayingCount = maxPlaying;
  return b;
}

}  // namespace

std::vector<BuiltinSound> MakeBuiltinSounds() {
  std::vector<BuiltinSound> out;
  out.push_back(Sound("SceneMov", SceneMove(), 0.9));
  out.push_back(Sound("kan!!", Clank(), 0.9));
  out.push_back(Sound("吃宝", GemTaken(), 0.9));
  out.push_back(Sound("飞机声", Aircraft(), 0.9, 2));
  out.push_back(Sound("Hum", EngineHum(), 0.8));
  out.push_back(Sound("短爆炸声0", ShortBlast(), 0.75));
  out.push_back(Sound("GemBorn", GemBorn(), 0.9));
  return out;
}
