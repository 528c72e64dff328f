// One tick of the playing scene on a full three-layer level (2,304 terrain cells) with 40 tanks
// in play, their shells and 100 snow flakes, all of them the game's own actor classes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/EnemyTank.h"
#include "game/Main2.h"
#include "game/MyTank.h"
#include "game/Terrain.h"
#include "platform/dx/Headless.h"

namespace {

struct FullLevel {
  std::string folder;
  dx::HeadlessBackend backend;
  std::unique_ptr<TMainForm> form;

  FullLevel() {
    char tmpl[] = "/tmp/ordrake-tick-bench-XXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
    TMainFormOptions o;
    o.ProgramFolder = folder;
    o.CurrentFolder = folder;
    o.Report = [](const std::string&) {};
    form = std::make_unique<TMainForm>(backend, o);
    TMainForm& f = *form;
    f.FormCreate();
    // Eight tile pictures, drawn with black as the transparent colour.
    std::vector<dx::TPictureCollectionItem*> tiles;
    for (int k = 0; k < 8; ++k) {
      std::vector<uint32_t> px(32 * 32);
      for (int i = 0; i < 32 * 32; ++i)
        px[size_t(i)] = (i % 7 == 0 && k >= 4) ? 0 : 0x204000u + uint32_t(k * 0x101010) + uint32_t(i % 32);
      tiles.push_back(&f.DXImageList.AddFromPixels("tile" + std::to_string(k), 32, 32, 32, 32, true,
                                                   0, px));
    }
    f.DXDraw.OpenDisplay();
    // Layer 1: open ground; layer 2: a few walls; layer 3: tree tops that everything passes.
    const int zs[3] = {0, 3, 5};
    for (int layer = 0; layer < 3; ++layer)
      for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 32; ++c) {
          auto* t = new TTerrSprite(&f.SpriteEngine);
          const bool wall = layer == 1 && (r % 6 == 3) && (c % 4 != 0);
          t->SpriteImage = tiles[size_t(layer * 3 + (r + c) % 2)];
          t->BoxWidth = t->BoxHeight = 32;
          t->PosX = c * 32;
          t->PosY = r * 32;
          t->SetZOrder(zs[layer]);
          t->Attr = wall ? 0 : 3;
          t->Life = 1000000000;
        }
    f.PlayerSpawnCol = 10;
    f.PlayerSpawnRow = 22;
    for (int p = 1; p <= 2; ++p) {
      TMyTank* t = f.ReEnterPlayer(p);
      t->Life = 1000000000;
      t->PosX = p * 320;
    }
    for (int i = 0; i < 38; ++i) {
      auto* e = new TEnemyTank(&f.SpriteEngine);
      e->Team = 10;
      e->PosX = 32 * (i % 30) + 8;
      e->PosY = 32 * (1 + (i / 30) * 10);
      e->SetZOrder(1);
      e->Kind = i % 4;
      e->FrameCount = 3;
      e->FrameLoop = true;
      e->FrameSpeed = 0.015;
    }
    for (int i = 0; i < 100; ++i) MakeSnowFlake(f, true);
    f.Scene = ScenePlaying;
    f.GemChance = 0;
    f.SpawnedCount = 1000000;
    f.Lives1 = f.Lives2 = 1000000;
    // Past the blink-in; then every enemy's life is kept high so the scene stays as it is.
    for (int i = 0; i < 100; ++i) f.RunTick();
    for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
      if (auto* t = dynamic_cast<TTank*>(f.SpriteEngine.ChildAt(i))) t->Life = 1000000000;
    backend.PressKey(dx::VK_SPACE);
    backend.PressKey(dx::VK_SHIFT);
  }
  ~FullLevel() {
    form.reset();
    std::filesystem::remove_all(folder);
  }
};

void Report(benchmark::State& state, TMainForm& f) {
  int shells = 0, tanks = 0;
  for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i) {
    dx::TSprite* s = f.SpriteEngine.ChildAt(i);
    if (dynamic_cast<TTank*>(s) != nullptr) ++tanks;
    else if (dynamic_cast<TTerrSprite*>(s) == nullptr && dynamic_cast<TScrollBackground2*>(s) == nullptr)
      ++shells;
  }
  state.counters["sprites"] = f.SpriteEngine.SpriteCount();
  state.counters["tanks"] = tanks;
  state.counters["shells_etc"] = shells;
}

// The scene step alone: move pass with every scan, FreeDead, clearing and drawing the sprites,
// and the scene's events.
void BM_TickPlaying(benchmark::State& state) {
  FullLevel level;
  TMainForm& f = *level.form;
  for (auto _ : state) {
    f.DXInput.Poll();
    f.TickPlaying();
    benchmark::DoNotOptimize(f.Tick);
  }
  Report(state, f);
}
BENCHMARK(BM_TickPlaying)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole tick as the timer runs it: the scene step plus status line, ticker, panel, cursor,
// present and the level-result test.
void BM_PlayingFullTick(benchmark::State& state) {
  FullLevel level;
  TMainForm& f = *level.form;
  for (auto _ : state) {
    f.RunTick();
    benchmark::DoNotOptimize(f.Tick);
  }
  Report(state, f);
}
BENCHMARK(BM_PlayingFullTick)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
