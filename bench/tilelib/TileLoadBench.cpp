// Loading a level's tiles from a full-size library: 40 categories x 4 picture groups x 48 tiles
// of 24-bit 32 x 32 bitmaps (7,680 tile streams, about 27 MB). A level is 2,304 cells, each a
// TTile::LoadFromLibrary with its two opens. The same open-and-read of one tile stream through
// libgsf is measured beside it.
#include <benchmark/benchmark.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/storage/CompoundFile.h"
#include "platform/text/Text.h"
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

// Builds a library with the given shape, in one open of the store.
std::string BuildLibrary(const std::string& folder, int categories, int groups, int tiles) {
  const std::string path = folder + "/图库.TIL";
  auto file = storage::CompoundFile::Open(path, storage::kCreate);
  if (!file) abort();
  storage::Storage root = file->Root();
  for (int c = 0; c < categories; ++c) {
    storage::Storage cat, group;
    root.CreateStorage(text::Utf8ToUtf16(CategoryName(c)), &cat);
    for (int g = 0; g < groups; ++g) {
      cat.CreateStorage(text::Utf8ToUtf16(GroupName(g)), &group);
      for (int t = 0; t < tiles; ++t) {
        storage::Stream s;
        std::vector<uint8_t> rec = Record(c * 1000 + g * 100 + t);
        if (!group.CreateStream(text::Utf8ToUtf16(TileName(t)), &s) || !s.Write(rec.data(), rec.size()))
          abort();
      }
    }
  }
  return path;
}

struct Library {
  std::string folder, path;
  int categories, groups, tiles;
  Library(int c, int g, int t) : categories(c), groups(g), tiles(t) {
    char tmpl[] = "/tmp/ordrake-bench-XXXXXX";
    folder = mkdtemp(tmpl);
    path = BuildLibrary(folder, c, g, t);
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

void LoadLevel(benchmark::State& state, const Library& lib) {
  uMyTile::Init(lib.folder);
  TileLibFile = lib.path;
  uMyTile::SetBeep([] {});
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

// One open-and-read of a tile stream through libgsf.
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
  state.counters["bytes_read"] = static_cast<double>(bytes);
}

// One TTile load (two opens of our store), for a direct comparison with the line above.
void BM_Ours_LoadOneTile(benchmark::State& state) {
  const Library& lib = Full();
  uMyTile::Init(lib.folder);
  TileLibFile = lib.path;
  uMyTile::SetBeep([] {});
  const auto paths = lib.LevelPaths();
  TTile tile;
  size_t i = 0;
  for (auto _ : state) {
    tile.Path = paths[i++ % paths.size()];
    benchmark::DoNotOptimize(tile.LoadFromLibrary());
  }
  uMyTile::Done();
}

BENCHMARK(BM_LevelLoad_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelLoad_OneGroupLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_LoadOneTile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gsf_OpenAndReadOneTile)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
