// Loading a level with its loading screen: MAP003.map of the demo content, and a full three-layer
// level (2,304 cells, every one a different tile) from a library of 7,680 tiles. Beside the whole
// load, its parts are measured on their own: the tile reads from the store, turning the tiles
// into pictures and their drawing surfaces, and one frame of the loading screen. The display
// is the headless one on the real clock, so the loading screen paces its frames as it would on
// a 60 Hz display.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/LevelFile.h"
#include "game/Main2.h"
#include "platform/dx/Headless.h"
#include "platform/image/Dib.h"
#include "platform/storage/CompoundFile.h"
#include "platform/text/Text.h"
#include "tilelib/uMyTile.h"
#include "tools/demo/DemoContent.h"

namespace {

// The headless display and input on the machine's millisecond clock.
class SteadyClock : public dx::Clock {
 public:
  uint32_t NowMs() override {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
class RealTimeHeadless : public dx::HeadlessBackend {
 public:
  dx::Clock& GetClock() override { return steady; }
  SteadyClock steady;
};

constexpr int kCategories = 40, kGroups = 4, kTiles = 48;  // 7,680 tiles

std::string FullTilePath(int k) {
  const int c = k / (kGroups * kTiles), g = (k / kTiles) % kGroups, t = k % kTiles;
  char stream[8];
  std::snprintf(stream, sizeof stream, "%02d%02d", t / 8, t % 8);
  return "类别" + std::to_string(c) + "\\组" + std::to_string(g) + "\\" + stream;
}

// A library of 24-bit tiles, written in one open of the store.
void WriteFullLibrary(const std::string& path) {
  auto file = storage::CompoundFile::Open(path, storage::kCreate);
  if (!file) abort();
  storage::Storage root = file->Root();
  for (int c = 0; c < kCategories; ++c) {
    storage::Storage cat, group;
    root.CreateStorage(text::Utf8ToUtf16("类别" + std::to_string(c)), &cat);
    for (int g = 0; g < kGroups; ++g) {
      cat.CreateStorage(text::Utf8ToUtf16("组" + std::to_string(g)), &group);
      for (int t = 0; t < kTiles; ++t) {
        const int seed = (c * kGroups + g) * kTiles + t;
        image::Dib dib = image::Dib::Create(32, 32, 24);
        for (int y = 0; y < 32; ++y)
          for (int x = 0; x < 32; ++x)
            dib.SetPixelRGB(x, y, (uint32_t(seed) * 2654435761u + uint32_t(x * 977 + y * 131)) & 0xFFFFFF);
        std::vector<uint8_t> rec = dib.Write();
        rec.push_back(3);
        for (int i = 0; i < 4; ++i) rec.push_back(uint8_t(2000 >> (8 * i)));
        char name[8];
        std::snprintf(name, sizeof name, "%02d%02d", t / 8, t % 8);
        storage::Stream s;
        if (!group.CreateStream(text::Utf8ToUtf16(name), &s) || !s.Write(rec.data(), rec.size())) abort();
      }
    }
  }
}

// Every cell of three full layers, each naming another tile of the library.
demo::DemoLevel FullLevel() {
  demo::DemoLevel level;
  level.FileName = "FULL.map";
  level.Enemies[0] = {1, 1};
  level.Enemies[1] = {15, 1};
  level.Enemies[2] = {30, 1};
  level.Player = {15, 22};
  int k = 0;
  for (auto& layer : level.Layers)
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 32; ++c, k += 3) layer.push_back({c, r, FullTilePath(k)});
  return level;
}

// A program folder with the demo content and the full level beside it.
struct Content {
  std::string folder;
  Content() {
    char tmpl[] = "/tmp/ordrake-level-bench-XXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
    if (!demo::WriteAll(folder)) abort();
    std::filesystem::create_directories(folder + "full");
    WriteFullLibrary(folder + "full/图库.TIL");
    const std::vector<uint8_t> bytes = demo::EncodeLevel(FullLevel());
    std::ofstream(folder + "full/FULL.map", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~Content() { std::filesystem::remove_all(folder); }
  static Content& Get() {
    static Content c;
    return c;
  }
};

struct Level {
  const char* name;
  std::string libraryFolder;  // relative to the content folder
  std::string file;
};
Level Demo3() { return {"MAP003", "", "MAP003.map"}; }
Level Full() { return {"full", "full/", "full/FULL.map"}; }

// A started form whose library is the level's.
struct Game {
  RealTimeHeadless backend;
  std::unique_ptr<TMainForm> form;
  explicit Game(const Level& level) {
    const std::string folder = Content::Get().folder;
    TMainFormOptions o;
    o.ProgramFolder = folder;
    o.CurrentFolder = folder;
    o.Report = [](const std::string&) {};
    form = std::make_unique<TMainForm>(backend, o);
    form->FormCreate();
    form->SnowOn = 0;
    TileLibFile = folder + level.libraryFolder + "图库.TIL";
    uMyTile::SetBeep([] {});
  }
  ~Game() {
    form.reset();
    uMyTile::SetBeep(nullptr);
  }
};

// The cells' tile paths, in build order.
std::vector<std::string> CellPaths(const Level& level) {
  std::ifstream in(Content::Get().folder + level.file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const LevelFileData data = ParseLevelFile(bytes.data(), bytes.size());
  std::vector<std::string> paths;
  for (const auto& layer : data.Layers)
    for (const TCell& c : layer) paths.push_back(c.TilePath);
  return paths;
}

// The whole load as entering the playing scene runs it: clearing, the file, the build with its
// loading frames, the display reopened.
void BM_LoadLevel(benchmark::State& state, Level level) {
  Game g(level);
  TMainForm& f = *g.form;
  const std::string file = Content::Get().folder + level.file;
  int frames = 0;
  for (auto _ : state) {
    const int before = g.backend.presents;
    f.LoadMap(file);
    frames += g.backend.presents - before;
  }
  state.counters["cells"] = f.LoadTotal - 3;
  state.counters["pictures"] = f.DXImageList.Count() - 4;
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_LoadLevel, MAP003, Demo3())->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_LoadLevel, full, Full())->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The same load while another program holds the library all through (the editor saving a large
// group, say): the first tile open waits out the lock, the others of the build try it once.
// Each build comes more than a second after the last, when a held library is waited for again.
void BM_LoadLevelHeld(benchmark::State& state, Level level) {
  Game g(level);
  TMainForm& f = *g.form;
  const std::string file = Content::Get().folder + level.file;
  const int held = ::open(TileLibFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (held < 0 || ::flock(held, LOCK_EX | LOCK_NB) != 0) {
    state.SkipWithError("the library could not be held");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    state.ResumeTiming();
    f.LoadMap(file);
  }
  ::close(held);
  state.counters["cells"] = f.LoadTotal - 3;
}
BENCHMARK_CAPTURE(BM_LoadLevelHeld, MAP003, Demo3())->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The store's part: one tile record read per cell.
void BM_StoreReads(benchmark::State& state, Level level) {
  Game g(level);
  const std::vector<std::string> paths = CellPaths(level);
  TTile tile;
  for (auto _ : state)
    for (const std::string& p : paths) {
      tile.Path = p;
      benchmark::DoNotOptimize(tile.LoadFromLibrary());
    }
  state.counters["cells"] = double(paths.size());
}
BENCHMARK_CAPTURE(BM_StoreReads, MAP003, Demo3())->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_StoreReads, full, Full())->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The picture part: each distinct tile's bitmap written as a BMP and read into a picture item
// (as the build does), then the drawing surfaces built (as reopening the display does).
void BM_PictureConversion(benchmark::State& state, Level level) {
  Game g(level);
  TMainForm& f = *g.form;
  std::vector<image::Dib> bitmaps;
  std::set<std::string> seen;
  TTile tile;
  for (const std::string& p : CellPaths(level))
    if (seen.insert(text::AsciiUpper(p)).second) {
      tile.Path = p;
      tile.LoadFromLibrary();
      bitmaps.push_back(tile.Bitmap);
    }
  for (auto _ : state) {
    while (f.DXImageList.Count() > 3) f.DXImageList.Delete(f.DXImageList.Count() - 1);
    for (const image::Dib& b : bitmaps) {
      dx::TPictureCollectionItem& item = f.DXImageList.Add();
      const std::vector<uint8_t> bmp = b.Write();
      item.LoadFromBmpBytes(bmp.data(), bmp.size());
      item.PatternWidth = item.PictureWidth();
      item.PatternHeight = item.PictureHeight();
    }
    for (int i = 3; i < f.DXImageList.Count(); ++i) f.DXImageList.PictureAt(i)->Restore();
  }
  state.counters["pictures"] = double(bitmaps.size());
}
BENCHMARK_CAPTURE(BM_PictureConversion, MAP003, Demo3())->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_PictureConversion, full, Full())->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// Reopening the display after a build: every picture of both lists gets its drawing surface.
void BM_ReopenDisplay(benchmark::State& state, Level level) {
  Game g(level);
  TMainForm& f = *g.form;
  f.LoadMap(Content::Get().folder + level.file);
  for (auto _ : state) f.DXDraw.OpenDisplay();
  state.counters["pictures"] = f.ImageList.Count() + f.DXImageList.Count();
}
BENCHMARK_CAPTURE(BM_ReopenDisplay, full, Full())->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The drawing part: one frame of the loading screen, drawn and presented.
void BM_LoadingFrame(benchmark::State& state) {
  Game g(Demo3());
  TMainForm& f = *g.form;
  g.backend.refreshPeriodMs = 0;
  f.LoadTotal = 2307;
  f.LoadDone = 1000;
  for (auto _ : state) f.DrawLoadProgress();
}
BENCHMARK(BM_LoadingFrame)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
