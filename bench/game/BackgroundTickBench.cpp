// A playing tick of the demo's first level with a background picture of 1 x 1, 2 x 2, 8 x 8,
// 32 x 32 or 1024 x 768 pixels: the tiled background must cost the same whatever the picture's
// size.
//
// The sizes are measured side by side, so that neither the machine's load, which comes and goes
// while the benchmark runs, nor where a level happens to lie in memory favours one of them: one
// level plays on with a background sprite for each picture, one of them shown at a time. Each
// round plays a batch of ticks with every picture, starting one picture further on each round; a
// batch's time is taken as its share of the round's mean batch, and a size's figure is the
// median of its shares over the rounds. A busy moment then slows one batch of one round rather
// than a whole size.
#include "bench/game/BackgroundTickBench.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/Main2.h"
#include "platform/dx/Headless.h"
#include "platform/dx/Sprite.h"
#include "platform/image/Dib.h"
#include "tilelib/uMyTile.h"
#include "tools/demo/DemoContent.h"

namespace {

struct Size {
  int w, h;
  const char* name;
};
constexpr std::array<Size, 5> kSizes{{{1, 1, "1x1"}, {2, 2, "2x2"}, {8, 8, "8x8"},
                                      {32, 32, "32x32"}, {1024, 768, "1024x768"}}};
// 150 rounds of 5 timed ticks a picture (750 ticks each), each batch after one untimed tick that
// brings the shown background into the caches: 4,500 ticks in all, while the level is still in
// play (with nobody at the keys it ends after about 5,400).
constexpr int kRounds = 150, kBatch = 5, kWarmUp = 1;

// The demo content, MAP001 in play, with a background picture of every size, loaded and shown by
// a background sprite of its own the way the level build does it for the level's picture: no
// black pixel (black is the picture's transparent colour), colours varying across the picture.
// The level's own background is hidden; each sprite keeps the tiled copy of its picture.
struct LevelWithBackgrounds {
  std::string folder;
  dx::HeadlessBackend backend;
  std::unique_ptr<TMainForm> form;
  std::array<dx::TBackgroundSprite*, kSizes.size()> backgrounds{};

  LevelWithBackgrounds() {
    char tmpl[] = "/tmp/ordrake-background-bench-XXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
    if (!demo::WriteAll(folder)) abort();
    TileLibFile = folder + "图库.TIL";
    TMainFormOptions o;
    o.ProgramFolder = folder;
    o.CurrentFolder = folder;
    o.SeedClock = [] { return 20261216u; };
    o.Report = [](const std::string&) {};
    form = std::make_unique<TMainForm>(backend, o);
    form->FormCreate();
    form->SwitchScene(ScenePlaying);
    if (form->Scene != ScenePlaying || form->BackgroundSprite == nullptr) abort();
    for (size_t k = 0; k < kSizes.size(); ++k) {
      const auto [w, h, name] = kSizes[k];
      image::Dib picture = image::Dib::Create(w, h, 24);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          picture.SetPixelRGB(x, y, 0x406020u + uint32_t((x * 7) % 64) * 0x10000u + uint32_t((y * 5) % 64));
      const std::string path = folder + "background-" + name + ".bmp";
      if (!image::SaveDibFile(picture, path)) abort();
      dx::TPictureCollectionItem& item = form->DXImageList.Add();
      item.LoadFromFile(path);
      item.Restore();
      backgrounds[k] = form->NewBackgroundSprite(&item);
      backgrounds[k]->Shown = false;
    }
    form->BackgroundSprite->Shown = false;
  }
  // Shows the background of the k-th size alone.
  void Show(size_t k) {
    for (size_t i = 0; i < backgrounds.size(); ++i) backgrounds[i]->Shown = i == k;
  }
  ~LevelWithBackgrounds() {
    form.reset();
    TileLibFile.clear();
    std::filesystem::remove_all(folder);
  }
};

double spreadPercent = 0;

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// One iteration is one round over every picture. The counters give each size's median tick in
// milliseconds and the spread: the largest of the sizes' figures over the smallest, minus 1.
void BM_BackgroundTickSideBySide(benchmark::State& state) {
  constexpr size_t n = kSizes.size();
  LevelWithBackgrounds level;
  TMainForm& f = *level.form;
  dx::TBackgroundSprite* own = f.BackgroundSprite;
  std::array<std::vector<double>, n> shares, ticks;
  size_t round = 0;
  for (auto _ : state) {
    std::array<double, n> took{};
    for (size_t k = 0; k < n; ++k) {
      const size_t s = (k + round) % n;
      level.Show(s);
      for (int i = 0; i < kWarmUp; ++i) f.RunTick();
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kBatch; ++i) f.RunTick();
      took[s] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      benchmark::DoNotOptimize(f.Tick);
    }
    double all = 0;
    for (double t : took) all += t;
    for (size_t s = 0; s < n; ++s) {
      shares[s].push_back(took[s] * n / all);
      ticks[s].push_back(took[s] / kBatch);
    }
    ++round;
  }
  // The level must still be in play, the same level.
  if (f.Scene != ScenePlaying || f.BackgroundSprite != own) {
    state.SkipWithError("the level did not stay in play");
    return;
  }
  double most = 0, least = 0;
  for (size_t s = 0; s < n; ++s) {
    const double share = Median(shares[s]);
    most = s == 0 ? share : std::max(most, share);
    least = s == 0 ? share : std::min(least, share);
    state.counters[std::string(kSizes[s].name) + "_ms"] = 1000 * Median(ticks[s]);
  }
  spreadPercent = least > 0 ? 100 * (most / least - 1) : 0;
  state.counters["spread_%"] = spreadPercent;
  state.counters["sprites"] = f.SpriteEngine.SpriteCount();
}
BENCHMARK(BM_BackgroundTickSideBySide)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

}  // namespace

double BackgroundTickSpreadPercent() { return spreadPercent; }
