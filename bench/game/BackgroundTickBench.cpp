// A playing tick of the demo's first level, its background picture replaced by one of 1 x 1,
// 2 x 2, 8 x 8, 32 x 32 or 1024 x 768 pixels: the tiled background must cost the same whatever
// the picture's size. Every run plays the same ticks (fixed seed, fixed tick count), so the runs
// differ only in the background.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/LevelFile.h"
#include "game/Main2.h"
#include "platform/dx/Headless.h"
#include "platform/image/Dib.h"
#include "tilelib/uMyTile.h"
#include "tools/demo/DemoContent.h"

namespace {

// The demo content with MAP001's background picture of the given size: no black pixel (black is
// the picture's transparent colour), colours varying across the picture.
struct LevelWithBackground {
  std::string folder;
  dx::HeadlessBackend backend;
  std::unique_ptr<TMainForm> form;

  LevelWithBackground(int w, int h) {
    char tmpl[] = "/tmp/ordrake-background-bench-XXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
    if (!demo::WriteAll(folder)) abort();
    std::ifstream in(folder + "MAP001.map", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const LevelFileData level = ParseLevelFile(bytes.data(), bytes.size());
    if (level.Status != LevelFileStatus::Ok || level.BackPictureName.empty()) abort();
    image::Dib picture = image::Dib::Create(w, h, 24);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        picture.SetPixelRGB(x, y, 0x406020u + uint32_t((x * 7) % 64) * 0x10000u + uint32_t((y * 5) % 64));
    if (!image::SaveDibFile(picture, folder + level.BackPictureName)) abort();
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
  }
  ~LevelWithBackground() {
    form.reset();
    TileLibFile.clear();
    std::filesystem::remove_all(folder);
  }
};

// The whole tick as the timer runs it, on the level with the background of state.range(0) x
// state.range(1) pixels.
void BM_BackgroundTick(benchmark::State& state) {
  LevelWithBackground level(int(state.range(0)), int(state.range(1)));
  TMainForm& f = *level.form;
  for (auto _ : state) {
    f.RunTick();
    benchmark::DoNotOptimize(f.Tick);
  }
  state.counters["sprites"] = f.SpriteEngine.SpriteCount();
}
BENCHMARK(BM_BackgroundTick)
    ->Args({1, 1})
    ->Args({2, 2})
    ->Args({8, 8})
    ->Args({32, 32})
    ->Args({1024, 768})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
