// Loading a level's tiles from a full-size library: 40 categories x 4 picture groups x 48 tiles
// of 24-bit 32 x 32 bitmaps (7,680 tile streams, about 27 MB), written as the editor writes
// them: one open per tile, the first tile of each group re-creating the group. A level is 2,304
// cells, each a TTile::LoadFromLibrary with its two opens.
//
// In the same run on the same file: one tile load, the bare system calls of its two opens (the
// floor no store can go below), libgsf's open and read of the same tile, and the save of one
// 48-tile group; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include "bench/BenchSummary.h"
#include <fcntl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

namespace {

constexpr int kCategories = 40, kGroups = 4, kTiles = 48, kCells = 2304;

std::string CategoryName(int c) { return "类别" + std::to_string(c); }
std::string GroupName(int g) { return "组" + std::to_string(g); }
std::string TileName(int t) {
  char buf[8];
  snprintf(buf, sizeof buf, "%02d%02d", t / 8, t % 8);
  return buf;
}

// One tile record: a 24-bit bottom-up BMP, the attribute byte and the life.
std::vector<uint8_t> Record(int seed) {
  image::Dib dib = image::Dib::Create(32, 32, 24);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) dib.SetPixelRGB(x, y, static_cast<uint32_t>(seed * 2654435761u + x * 977 + y * 131) & 0xFFFFFF);
  std::vector<uint8_t> r = dib.Write();
  r.push_back(3);
  int32_t life = 2000;
  r.insert(r.end(), reinterpret_cast<uint8_t*>(&life), reinterpret_cast<uint8_t*>(&life) + 4);
  return r;
}

// Saves one picture group as the editor does: one open per tile, the first re-creating the group.
bool SaveGroup(const std::string& path, int c, int g, int seed) {
  bool ok = true;
  for (int t = 0; t < kTiles; ++t) {
    const std::vector<uint8_t> rec = Record(seed + c * 1000 + g * 100 + t);
    ok &= StgWriteStream2(path, CategoryName(c), GroupName(g), TileName(t), rec.data(),
                          static_cast<int32_t>(rec.size()), t == 0);
  }
  return ok;
}

struct Library {
  std::string folder, path;
  int categories, groups, tiles;
  Library(int c, int g, int t) : categories(c), groups(g), tiles(t) {
    char tmpl[] = "/tmp/ordrake-bench-XXXXXX";
    folder = mkdtemp(tmpl);
    path = folder + "/图库.TIL";
    for (int ci = 0; ci < c; ++ci)
      for (int gi = 0; gi < g; ++gi)
        if (!SaveGroup(path, ci, gi, 0)) abort();
  }
  ~Library() { std::filesystem::remove_all(folder); }
  // The cells of a level, spread over the whole library.
  std::vector<std::string> LevelPaths() const {
    std::vector<std::string> paths;
    for (int i = 0; i < kCells; ++i)
      paths.push_back(CategoryName((i * 7) % categories) + "\\" + GroupName((i / 3) % groups) + "\\" +
                      TileName((i * 13) % tiles));
    return paths;
  }
};

const Library& Full() {
  static Library lib(kCategories, kGroups, kTiles);
  return lib;
}
const Library& Small() {
  static Library lib(1, 1, kTiles);
  return lib;
}

void UseLibrary(const Library& lib) {
  uMyTile::Init(lib.folder);
  TileLibFile = lib.path;
  uMyTile::SetBeep([] {});
}

void LoadLevel(benchmark::State& state, const Library& lib) {
  UseLibrary(lib);
  const auto paths = lib.LevelPaths();
  TTile tile;
  int failed = 0;
  for (auto _ : state) {
    for (const auto& p : paths) {
      tile.Path = p;
      if (!tile.LoadFromLibrary()) ++failed;
    }
  }
  state.counters["file_MB"] = std::filesystem::file_size(lib.path) / 1e6;
  state.counters["failed_loads"] = failed;
  // An iteration-invariant rate is already multiplied by the iterations.
  state.counters["us_per_load"] = benchmark::Counter(static_cast<double>(kCells),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  uMyTile::Done();
}

// 2,304 loads from the 27 MB library.
void BM_LevelLoad_Full(benchmark::State& state) { LoadLevel(state, Full()); }
// The same 2,304 loads from a library of one group: the cost of an open should barely change.
void BM_LevelLoad_OneGroupLibrary(benchmark::State& state) { LoadLevel(state, Small()); }

// One TTile load (two opens of our store), cycling over the level's cells.
void BM_Ours_LoadOneTile(benchmark::State& state) {
  const Library& lib = Full();
  UseLibrary(lib);
  const auto paths = lib.LevelPaths();
  TTile tile;
  size_t i = 0;
  int failed = 0;
  for (auto _ : state) {
    tile.Path = paths[i++ % paths.size()];
    if (!tile.LoadFromLibrary()) ++failed;
  }
  state.counters["failed_loads"] = failed;
  uMyTile::Done();
}

// The system calls of the two opens alone: open, lock, stat, three small reads and close,
// twice (the first open read-write, as the size routine's), on the same file.
void BM_Floor_TwoBareOpens(benchmark::State& state) {
  const Library& lib = Full();
  const off_t size = static_cast<off_t>(std::filesystem::file_size(lib.path));
  std::vector<uint8_t> buf(4096);
  size_t i = 0;
  for (auto _ : state) {
    const off_t at = static_cast<off_t>((i++ * 7919 * 4096) % static_cast<size_t>(size - 8192));
    for (int flags : {O_RDWR, O_RDONLY}) {
      int fd = open(lib.path.c_str(), flags | O_CLOEXEC);
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) abort();
      struct stat st;
      fstat(fd, &st);
      benchmark::DoNotOptimize(pread(fd, buf.data(), 512, 0));
      benchmark::DoNotOptimize(pread(fd, buf.data(), 512, 1024));
      benchmark::DoNotOptimize(pread(fd, buf.data(), 3131, at));
      close(fd);
    }
  }
}

// One open-and-read of the same tiles through libgsf, on the same file (written by this store).
void BM_Gsf_OpenAndReadOneTile(benchmark::State& state) {
  const Library& lib = Full();
  const auto paths = lib.LevelPaths();
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const std::string& p = paths[i++ % paths.size()];
    size_t a = p.find('\\'), b = p.find('\\', a + 1);
    std::string c = p.substr(0, a), g = p.substr(a + 1, b - a - 1), t = p.substr(b + 1);
    GError* err = nullptr;
    GsfInput* input = gsf_input_stdio_new(lib.path.c_str(), &err);
    GsfInfile* ole = input ? gsf_infile_msole_new(input, &err) : nullptr;
    GsfInput* tileStream = ole ? gsf_infile_child_by_vname(ole, c.c_str(), g.c_str(), t.c_str(), nullptr) : nullptr;
    if (tileStream) {
      gsf_off_t size = gsf_input_size(tileStream);
      std::vector<uint8_t> buf(size);
      if (gsf_input_read(tileStream, size, buf.data())) bytes += size;
      g_object_unref(tileStream);
    }
    if (ole) g_object_unref(ole);
    if (input) g_object_unref(input);
    if (err) g_error_free(err);
  }
  state.counters["bytes_per_read"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.SetLabel("libgsf reads " + lib.path + ", written by this store's group saves");
}

// Re-saving one 48-tile group of the full library, as the editor saves it; a different group
// each time.
void BM_Ours_SaveOneGroup(benchmark::State& state) {
  const Library& lib = Full();
  int n = 0, failed = 0;
  for (auto _ : state) {
    const int c = (n * 17) % kCategories, g = n % kGroups;
    if (!SaveGroup(lib.path, c, g, ++n * 7)) ++failed;
  }
  state.counters["failed_saves"] = failed;
}

// Saving a new 48-tile group into the full library, in a category of its own each time: the
// library grows by a group per iteration, and now and then its directory and mini stream must
// grow too.
void BM_Ours_SaveNewGroup(benchmark::State& state) {
  const Library& lib = Full();
  int n = 0, failed = 0;
  for (auto _ : state)
    if (!SaveGroup(lib.path, kCategories + n++, 0, 0)) ++failed;
  state.counters["failed_saves"] = failed;
}

// Keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) us[r.benchmark_name()] = r.GetAdjustedRealTime() * ToUs(r.time_unit);
  }
  static double ToUs(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1e-3;
      case benchmark::kMicrosecond: return 1;
      case benchmark::kMillisecond: return 1e3;
      default: return 1e6;
    }
  }
  std::map<std::string, double> us;
};

BENCHMARK(BM_LevelLoad_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelLoad_OneGroupLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_LoadOneTile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_TwoBareOpens)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gsf_OpenAndReadOneTile)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_Ours_SaveOneGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_SaveNewGroup)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A benchmark's time by the start of its name (the name may carry "/iterations:n").
  auto get = [&](const std::string& name) {
    for (const auto& [n, us] : reporter.us)
      if (n == name || n.rfind(name + "/", 0) == 0) return us;
    return 0.0;
  };
  const double ours = get("BM_Ours_LoadOneTile"), floor = get("BM_Floor_TwoBareOpens"),
               gsf = get("BM_Gsf_OpenAndReadOneTile"), save = get("BM_Ours_SaveOneGroup"),
               saveNew = get("BM_Ours_SaveNewGroup");
  if (ours > 0 && floor > 0) {
    std::printf("\nOn %s (%d tiles written by group saves, %.1f MB after the runs):\n",
                Full().path.c_str(), kCategories * kGroups * kTiles,
                std::filesystem::file_size(Full().path) / 1e6);
    std::printf("  tile load %.1f us, floor of its two opens %.1f us: %.2f x the floor\n", ours, floor,
                ours / floor);
    if (gsf > 0)
      std::printf("  libgsf open and read of the same tile (same file, written by this store) %.1f us: "
                  "%.1f x the floor, %.1f x our load\n", gsf, gsf / floor, gsf / ours);
    if (save > 0) std::printf("  one 48-tile group re-saved %.2f ms\n", save / 1e3);
    if (saveNew > 0) std::printf("  one new 48-tile group saved %.2f ms\n", saveNew / 1e3);
  }
  benchmark::Shutdown();
  return 0;
}
