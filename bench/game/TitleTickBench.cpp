// One tick of the title scene on the headless surface: backdrop, the turning and blended logo,
// the status line, the help ticker and the cursor, then the frame presented.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "game/Main2.h"
#include "platform/dx/Headless.h"
#include "platform/image/Dib.h"

namespace {

// Writes a 24-bit picture whose outer 4 pixels on every side take the frame colour and the rest
// the fill; for 400 x 120, columns 0-3 and 396-399 and rows 0-3 and 116-119 are frame.
void WriteBmp(const std::string& path, int w, int h, uint32_t fill, uint32_t frame) {
  image::Dib d = image::Dib::Create(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      d.SetPixelRGB(x, y, (x < 4 || y < 4 || x >= w - 4 || y >= h - 4) ? frame : fill);
  image::SaveDibFile(d, path);
}

void BM_TitleTick(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "ordrake-title-bench-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the string's own buffer; on failure the benchmark is
  // skipped before any file is written.
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = dir + "/";
  // The pictures and help text are written before FormCreate so they are on disk when the form
  // starts.
  WriteBmp(folder + "背景1.BMP", 1024, 768, 0x102040, 0x3060A0);
  WriteBmp(folder + "标题.BMP", 400, 120, 0xC08020, 0xFFFFFF);
  {
    std::ofstream help(folder + "操作帮助.TXT", std::ios::binary);
    help << "F1: ticker  F3: pause  F8/F9: wind  F10: panel  F11: music  F12: sound\r\n";
  }
  dx::HeadlessBackend backend;
  TMainFormOptions o;
  o.ProgramFolder = folder;
  o.CurrentFolder = folder;
  o.Report = [](const std::string&) {};
  TMainForm form(backend, o);
  form.FormCreate();
  // The mouse is set once, so every tick draws the cursor at the same place.
  backend.mouse = {600, 500};
  for (auto _ : state) {
    form.RunTick();
    benchmark::DoNotOptimize(form.Tick);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TitleTick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
