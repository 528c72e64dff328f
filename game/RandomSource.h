#pragma once
// The game's one source of random numbers. Every draw of the game goes through it, in the order
// the game logic makes them, so tests can script the draws and replay a run exactly.
#include <cstdint>
#include <deque>

class TRandomSource {
 public:
  virtual ~TRandomSource() = default;
  // Seeds the generator (start-up seeds it once, from the clock).
  virtual void Randomize(uint32_t seed) = 0;
  // A real in [0, 1).
  virtual double Random() = 0;
  // An integer in 0 .. range - 1 (0 when range <= 0).
  virtual int32_t Random(int32_t range) = 0;
};

// The classic 32-bit linear congruential generator: seed := seed x 134775813 + 1; a real is the
// seed scaled into [0, 1), an integer in 0 .. n - 1 the high half of seed x n.
class TLcgRandom : public TRandomSource {
 public:
  void Randomize(uint32_t seed) override { seed_ = seed; }
  double Random() override {
    Next();
    return double(seed_) * (1.0 / 4294967296.0);
  }
  int32_t Random(int32_t range) override {
    Next();
    if (range <= 0) return 0;
    return int32_t((uint64_t(seed_) * uint64_t(uint32_t(range))) >> 32);
  }
  uint32_t Seed() const { return seed_; }

 private:
  void Next() { seed_ = seed_ * 134775813u + 1u; }
  uint32_t seed_ = 0;
};

// Draws given in advance (tests). Each draw takes the next queued real r in [0, 1); an integer
// draw gives floor(r x range). Records every draw; an empty queue gives 0.
class TScriptedRandom : public TRandomSource {
 public:
  struct Draw {
    bool integer;
    int32_t range;
    double result;
  };
  void Randomize(uint32_t seed) override {
    ++seeds;
    lastSeed = seed;
  }
  double Random() override {
    const double r = Take();
    draws.push_back({false, 0, r});
    return r;
  }
  int32_t Random(int32_t range) override {
    const double r = Take();
    const int32_t v = range <= 0 ? 0 : int32_t(r * range);
    draws.push_back({true, range, double(v)});
    return v;
  }
  std::deque<double> queue;
  std::deque<Draw> draws;
  int seeds = 0;
  uint32_t lastSeed = 0;

 private:
  double Take() {
    if (queue.empty()) return 0.0;
    const double r = queue.front();
    queue.pop_front();
    return r;
  }
};
