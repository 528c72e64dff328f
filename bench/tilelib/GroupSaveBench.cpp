// Saving a picture group as the editor does (TTiles::SaveAll: 48 tiles of 24-bit 32 x 32
// bitmaps, one change) into libraries of 1,000, 8,000 and 30,000 tiles, with the disk flushes
// that make the save survive a power cut and without them, and the flushes a save makes. The
// new group goes into an existing category and is deleted again untimed, so that the library
// keeps its size; a replaced group is another of the library's groups each time. Wall time,
// flushes included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/BenchSummary.h"
#include "platform/storage/FileIo.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

namespace {

constexpr int kTiles = 48, kGroupsPerCategory = 4;
constexpr int kSizes[] = {1000, 8000, 30000};

std::string CategoryName(int c) { return "类别" + std::to_string(c); }
std::string GroupName(int g) { return "组" + std::to_string(g); }

// The tiles of one group, as the editor holds them after a load.
void FillGroup(TTiles& tiles, const std::string& category, const std::string& group, int seed) {
  tiles.Clear();
  tiles.Rows = 6;
  tiles.Cols = 8;
  for (int t = 0; t < kTiles; ++t) {
    tiles.Add();
    TTile* tile = tiles.GetTile(t);
    tile->Bitmap = image::Dib::Create(32, 32, 24);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        tile->Bitmap.SetPixelRGB(x, y, static_cast<uint32_t>((seed + t) * 2654435761u + x * 977 + y * 131) & 0xFFFFFF);
    tile->Attributes = uint8_t(t & 3);
    char name[24];
    std::snprintf(name, sizeof name, "%02d%02d", t / 8, t % 8);
    tile->Path = category + "\\" + group + "\\" + name;
  }
}

struct Library {
  std::string folder, path;
  int groups;
  explicit Library(int tiles) : groups((tiles + kTiles - 1) / kTiles) {
    char tmpl[] = "/tmp/ordrake-bench-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    folder = tmpl;
    path = folder + "/图库.TIL";
    uMyTile::Init(folder);
    TileLibFile = path;
    uMyTile::SetBeep([] {});
    storage::SetFlushes(false);
    TTiles group;
    for (int g = 0; g < groups; ++g) {
      FillGroup(group, CategoryName(g / kGroupsPerCategory), GroupName(g % kGroupsPerCategory), g * 100);
      if (!group.SaveAll()) abort();
    }
    storage::SetFlushes(true);
    // What the build wrote reaches the disk now, not inside the first timed flush.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) abort();
    close(fd);
  }
  ~Library() { std::filesystem::remove_all(folder); }
};

std::map<int, std::unique_ptr<Library>> libraries;

const Library& Sized(int tiles) {
  auto& lib = libraries[tiles];
  if (!lib) lib = std::make_unique<Library>(tiles);
  uMyTile::Init(lib->folder);
  TileLibFile = lib->path;
  uMyTile::SetBeep([] {});
  return *lib;
}

struct Figures {
  double ms = 0, flushes = 0;
};
std::map<std::string, Figures> figures;  // the best repetition of each benchmark
std::string Key(bool fresh, int tiles, bool flushes) {
  return std::string(fresh ? "new" : "replaced") + "/" + std::to_string(tiles) + (flushes ? "/flushed" : "/unflushed");
}

// Args: library size in tiles, flushes on.
void SaveBench(benchmark::State& state, bool fresh) {
  const Library& lib = Sized(static_cast<int>(state.range(0)));
  const bool flushes = state.range(1) != 0;
  static int serial = 0;
  int failed = 0;
  double ms = 0, flushCount = 0;
  TTiles tiles;
  for (auto _ : state) {
    state.PauseTiming();
    const int n = ++serial;
    const int g = (n * 17) % lib.groups;
    const std::string category = CategoryName(g / kGroupsPerCategory);
    const std::string group = fresh ? "新组" + std::to_string(n) : GroupName(g % kGroupsPerCategory);
    FillGroup(tiles, category, group, n * 7);
    storage::SetFlushes(flushes);
    const uint64_t before = storage::Flushes().count;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (!tiles.SaveAll()) ++failed;
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    flushCount += static_cast<double>(storage::Flushes().count - before);
    if (fresh) {
      storage::SetFlushes(false);
      if (!StgDeleteElement2(lib.path, category, group)) ++failed;
    }
    state.ResumeTiming();
  }
  storage::SetFlushes(true);
  const double iters = static_cast<double>(state.iterations());
  state.counters["failed_saves"] = failed;
  state.counters["flushes"] = flushCount / iters;
  state.counters["save_ms"] = ms / iters;
  Figures& best = figures[Key(fresh, static_cast<int>(state.range(0)), flushes)];
  if (best.ms == 0 || ms / iters < best.ms) best = {ms / iters, flushCount / iters};
}
void BM_SaveNewGroup(benchmark::State& state) { SaveBench(state, true); }
void BM_SaveReplacedGroup(benchmark::State& state) { SaveBench(state, false); }

void SaveArgs(benchmark::internal::Benchmark* b) {
  for (int tiles : kSizes)
    for (int flushes : {1, 0}) b->Args({tiles, flushes});
}

BENCHMARK(BM_SaveNewGroup)->Apply(SaveArgs)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK(BM_SaveReplacedGroup)->Apply(SaveArgs)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchsummary::Reporter reporter;
  if (!benchsummary::Run(&argc, argv, reporter)) return 1;
  for (bool fresh : {true, false}) {
    const std::string what = fresh ? "group save, new 48-tile group" : "group save, 48-tile group replaced";
    for (int tiles : kSizes) {
      const Figures with = figures[Key(fresh, tiles, true)], without = figures[Key(fresh, tiles, false)];
      benchsummary::Line(what + ", " + std::to_string(tiles) + " tiles, with flushes", with.ms, 10, "ms");
      std::printf("        beside it: %.0f flushes per save; with flushes off %.2f ms\n", with.flushes, without.ms);
      benchsummary::Line(what + ", " + std::to_string(tiles) + " tiles, flushes per save", with.flushes, 3, "flushes");
    }
  }
  uMyTile::Done();
  libraries.clear();
  return 0;
}
