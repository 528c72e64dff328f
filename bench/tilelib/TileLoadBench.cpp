// Loading and saving tiles in libraries of 1,000, 8,000 and 30,000 tiles: picture groups of 48
// tiles of 24-bit 32 x 32 bitmaps, written as the editor writes them (one open per tile, the
// first tile of each group re-creating the group), in categories of 4 groups. Each library is
// built once per run, with the disk flushes left out to keep the build short.
//
// Per size: one tile load (two opens of our store) against the bare system calls of its two
// opens (the floor no store can go below); a new 48-tile group saved into a category, and a
// group re-saved, each with the flushes that make a change survive a power cut and without
// them. The time spent waiting inside fsync is counted apart (fsync_ms) and left out of the
// figures the budgets apply to. On the 8,000-tile library also a level's 2,304 loads and
// libgsf's open and read of one tile.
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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage/FileIo.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

namespace {

constexpr int kGroupsPerCategory = 4, kTiles = 48, kCells = 2304;
constexpr int kSizes[] = {1000, 8000, 30000};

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
bool SaveGroup(const std::string& path, const std::string& category, const std::string& group, int seed) {
  bool ok = true;
  for (int t = 0; t < kTiles; ++t) {
    const std::vector<uint8_t> rec = Record(seed + t);
    ok &= StgWriteStream2(path, category, group, TileName(t), rec.data(),
                          static_cast<int32_t>(rec.size()), t == 0);
  }
  return ok;
}

struct Library {
  std::string folder, path;
  int groups, categories;
  explicit Library(int tiles) : groups((tiles + kTiles - 1) / kTiles) {
    categories = (groups + kGroupsPerCategory - 1) / kGroupsPerCategory;
    char tmpl[] = "/tmp/ordrake-bench-XXXXXX";
    folder = mkdtemp(tmpl);
    path = folder + "/图库.TIL";
    storage::SetFlushes(false);
    for (int g = 0; g < groups; ++g)
      if (!SaveGroup(path, CategoryName(g / kGroupsPerCategory), GroupName(g % kGroupsPerCategory), g * 100)) abort();
    storage::SetFlushes(true);
    // What the build wrote reaches the disk now, not inside the first timed flush.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) abort();
    close(fd);
  }
  ~Library() { std::filesystem::remove_all(folder); }
  int Tiles() const { return groups * kTiles; }
  // The cells of a level, spread over the whole library.
  std::vector<std::string> LevelPaths() const {
    std::vector<std::string> paths;
    for (int i = 0; i < kCells; ++i) {
      const int g = (i * 7919) % groups;
      paths.push_back(CategoryName(g / kGroupsPerCategory) + "\\" + GroupName(g % kGroupsPerCategory) + "\\" +
                      TileName((i * 13) % kTiles));
    }
    return paths;
  }
};

std::map<int, std::unique_ptr<Library>> libraries;

const Library& Sized(int tiles) {
  auto& lib = libraries[tiles];
  if (!lib) lib = std::make_unique<Library>(tiles);
  return *lib;
}

void UseLibrary(const Library& lib) {
  uMyTile::Init(lib.folder);
  TileLibFile = lib.path;
  uMyTile::SetBeep([] {});
}

// Bytes and read calls of this process so far, as the kernel counts them.
void ReadsSoFar(double* bytes, double* calls) {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value;
  *bytes = *calls = 0;
  while (io >> key >> value) {
    if (key == "rchar:") *bytes = value;
    if (key == "syscr:") *calls = value;
  }
}

// The best of the repetitions of each save benchmark: ms per save without the time inside
// fsync, and that time.
struct SaveFigures {
  double ms = 0, fsyncMs = 0, fsyncs = 0;
};
std::map<std::string, SaveFigures> saves;
std::string Key(bool fresh, int tiles, bool flushes) {
  return std::string(fresh ? "new" : "replaced") + "/" + std::to_string(tiles) + (flushes ? "/flushed" : "/unflushed");
}

void LoadLevel(benchmark::State& state) {
  const Library& lib = Sized(8000);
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
  state.counters["failed_loads"] = failed;
  // An iteration-invariant rate is already multiplied by the iterations.
  state.counters["us_per_load"] = benchmark::Counter(static_cast<double>(kCells),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  uMyTile::Done();
}

// One TTile load (two opens of our store), cycling over a level's cells.
void BM_LoadOneTile(benchmark::State& state) {
  const Library& lib = Sized(static_cast<int>(state.range(0)));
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
  state.counters["file_MB"] = std::filesystem::file_size(lib.path) / 1e6;
  uMyTile::Done();
}

// The system calls of the two opens alone: open, lock, stat, three small reads and close,
// twice (the first open read-write, as the size routine's), on the same file.
void BM_Floor_TwoBareOpens(benchmark::State& state) {
  const Library& lib = Sized(static_cast<int>(state.range(0)));
  const off_t size = static_cast<off_t>(std::filesystem::file_size(lib.path));
  std::vector<uint8_t> buf(4096);
  size_t i = 0;
  int refused = 0;
  for (auto _ : state) {
    const off_t at = static_cast<off_t>((i++ * 7919 * 4096) % static_cast<size_t>(size - 8192));
    for (int flags : {O_RDWR, O_RDONLY}) {
      int fd = open(lib.path.c_str(), flags | O_CLOEXEC);
      if (fd < 0) abort();
      // The system refuses a free lock now and then (a few in millions); that try is counted
      // and made again.
      while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) abort();
        ++refused;
      }
      struct stat st;
      fstat(fd, &st);
      benchmark::DoNotOptimize(pread(fd, buf.data(), 512, 0));
      benchmark::DoNotOptimize(pread(fd, buf.data(), 512, 1024));
      benchmark::DoNotOptimize(pread(fd, buf.data(), 3131, at));
      close(fd);
    }
  }
  state.counters["locks_refused"] = refused;
}

// One open-and-read of the same tiles through libgsf, on the same file (written by this store).
void BM_Gsf_OpenAndReadOneTile(benchmark::State& state) {
  const Library& lib = Sized(8000);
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
}

// Group saves: args (tiles, flushes on). The new group goes into an existing category under a
// name of its own, and is deleted again untimed, so the library keeps its size; the re-saved
// group is a different one of the library's each time.
void SaveBench(benchmark::State& state, bool fresh) {
  const Library& lib = Sized(static_cast<int>(state.range(0)));
  const bool flushes = state.range(1) != 0;
  static int serial = 0;
  int failed = 0;
  double ms = 0, fsyncMs = 0, fsyncs = 0, readBytes = 0, readCalls = 0;
  for (auto _ : state) {
    const int n = ++serial;
    const int g = (n * 17) % lib.groups;
    const std::string category = CategoryName(g / kGroupsPerCategory);
    const std::string group = fresh ? "新组" + std::to_string(n) : GroupName(g % kGroupsPerCategory);
    storage::SetFlushes(flushes);
    const storage::FlushStats before = storage::Flushes();
    double bytes0, calls0, bytes1, calls1;
    ReadsSoFar(&bytes0, &calls0);
    const auto t0 = std::chrono::steady_clock::now();
    if (!SaveGroup(lib.path, category, group, n * 7)) ++failed;
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const storage::FlushStats after = storage::Flushes();
    ReadsSoFar(&bytes1, &calls1);
    readBytes += bytes1 - bytes0;
    readCalls += calls1 - calls0 - 1;  // less the read of the counts themselves
    fsyncMs += (after.ns - before.ns) / 1e6;
    fsyncs += static_cast<double>(after.count - before.count);
    if (fresh) {
      state.PauseTiming();
      storage::SetFlushes(false);
      if (!StgDeleteElement2(lib.path, category, group)) ++failed;
      state.ResumeTiming();
    }
  }
  storage::SetFlushes(true);
  const double iters = static_cast<double>(state.iterations());
  state.counters["failed_saves"] = failed;
  state.counters["fsync_ms"] = fsyncMs / iters;
  state.counters["fsyncs"] = fsyncs / iters;
  state.counters["ms_without_fsync"] = (ms - fsyncMs) / iters;
  state.counters["read_kB"] = readBytes / 1e3 / iters;
  state.counters["reads"] = readCalls / iters;
  SaveFigures& best = saves[Key(fresh, static_cast<int>(state.range(0)), flushes)];
  if (best.ms == 0 || (ms - fsyncMs) / iters < best.ms) best = {(ms - fsyncMs) / iters, fsyncMs / iters, fsyncs / iters};
}
void BM_SaveNewGroup(benchmark::State& state) { SaveBench(state, true); }
void BM_SaveReplacedGroup(benchmark::State& state) { SaveBench(state, false); }

void SaveArgs(benchmark::internal::Benchmark* b) {
  for (int tiles : kSizes)
    for (int flushes : {1, 0}) b->Args({tiles, flushes});
}

// The load and its floor run side by side for each size, each the median of five runs, so that
// both meet the same load of a shared machine.
[[maybe_unused]] const bool pairs = [] {
  using Fn = void (*)(benchmark::State&);
  const std::pair<const char*, Fn> both[] = {{"BM_LoadOneTile", BM_LoadOneTile},
                                             {"BM_Floor_TwoBareOpens", BM_Floor_TwoBareOpens}};
  for (int tiles : kSizes)
    for (const auto& [name, fn] : both)
      benchmark::RegisterBenchmark(name, fn)
          ->Arg(tiles)
          ->Unit(benchmark::kMicrosecond)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
  return true;
}();
BENCHMARK(LoadLevel)->Name("BM_LevelLoad_8000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsf_OpenAndReadOneTile)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_SaveNewGroup)->Apply(SaveArgs)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_SaveReplacedGroup)->Apply(SaveArgs)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchsummary::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchsummary::Heading();
  std::printf("Libraries:");
  for (const auto& [tiles, lib] : libraries)
    if (lib) std::printf(" %d tiles %.1f MB;", lib->Tiles(), std::filesystem::file_size(lib->path) / 1e6);
  std::printf("\n");
  for (int tiles : kSizes) {
    const std::string n = std::to_string(tiles);
    const double load = reporter.Us("BM_LoadOneTile/" + n), floor = reporter.Us("BM_Floor_TwoBareOpens/" + n);
    benchsummary::Line("tile load, " + n + " tiles", load, 1.5 * floor, "us", "(1.5 x its two-open floor)");
  }
  auto save = [&](bool fresh, int tiles, bool flushes) { return saves[Key(fresh, tiles, flushes)]; };
  for (bool bench : {true, false}) {
    const std::string what = bench ? "new 48-tile group" : "48-tile group replaced";
    for (int tiles : kSizes) {
      const SaveFigures with = save(bench, tiles, true), without = save(bench, tiles, false);
      benchsummary::Line(what + ", " + std::to_string(tiles) + " tiles, fsync time left out", with.ms, 20, "ms");
      std::printf("        beside it: %.2f ms in %.0f fsyncs per save (%.3f ms each); with flushes off %.2f ms\n",
                  with.fsyncMs, with.fsyncs, with.fsyncs > 0 ? with.fsyncMs / with.fsyncs : 0.0, without.ms);
    }
    const double small = save(bench, 1000, true).ms, large = save(bench, 30000, true).ms;
    benchsummary::Line(what + ", 30,000 tiles against 1,000", small > 0 ? large / small : 0, 1.3, "x");
  }
  benchmark::Shutdown();
  return 0;
}
