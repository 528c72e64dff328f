// The editor's two costly moments on a library of 40 categories x 4 groups x 48 tiles:
// rebuilding the tree with every tile node, and loading one 48-tile group into the grid.
// Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidgetItemIterator>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "bench/BenchSummary.h"
#include "editor/EditorDialogs.h"
#include "editor/MyMain.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

namespace {

// 40 x 4 groups x 6 x 8 tiles = 7,680 tiles, 48 a group.
constexpr int kCategories = 40, kGroups = 4, kRows = 6, kCols = 8;

// Every prompt declines or discards and errors go to stderr, so no benchmark waits on a dialog.
class NoDialogs : public IEditorDialogs {
 public:
  std::optional<std::string> OpenLibrary(const std::string&) override { return std::nullopt; }
  std::optional<std::string> SaveLibrary(const std::string&) override { return std::nullopt; }
  std::optional<std::string> OpenPicture(const std::string&) override { return std::nullopt; }
  bool Confirm(const std::string&, const std::string&) override { return false; }
  SaveAnswer AskSave(const std::string&, const std::string&) override { return SaveAnswer::Discard; }
  void ShowError(const std::string&, const std::string& text) override {
    std::fprintf(stderr, "error box: %s\n", text.c_str());
  }
  void RunNameBox(TFrmInput&) override {}
};

std::string g_folder;
NoDialogs g_dialogs;
// Set only while main runs the benchmarks; BM_TreeBuild and BM_GroupLoad use it.
TMainForm* g_window = nullptr;

// Writes the library through the tile layer, group by group, as the editor's cut does.
void WriteLibrary() {
  const auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < kCategories; ++c) {
    for (int g = 0; g < kGroups; ++g) {
      TTiles group;
      for (int r = 0; r < kRows; ++r) {
        for (int col = 0; col < kCols; ++col) {
          group.Add();
          TTile& t = *group.Items.back();
          for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
              t.Bitmap.SetPixelRGB(x, y, uint32_t((c * 5) << 16 | (g * 60) << 8 | (r * 8 + col) * 5));
          char name[64];
          // Paths use backslash separators, e.g. c = 3, g = 1, r = 2, col = 5 gives
          // "分类03\组1\0205".
          std::snprintf(name, sizeof name, "分类%02d\\组%d\\%02d%02d", c, g, r, col);
          t.Path = name;
        }
      }
      // A failed group is reported and the writing goes on.
      if (!group.SaveAll()) std::fprintf(stderr, "writing group %d/%d failed\n", c, g);
    }
  }
  const double s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "library written in %.1f s\n", s);
}

// The same listing calls into a tree that keeps nothing: the store's share of the rebuild.
class CountingTree : public ITreeView {
 public:
  // A Node is an Item pointer, owned by items and valid until Clear.
  struct Item {
    std::string text;
    Node parent;
  };
  std::vector<std::unique_ptr<Item>> items;
  void Clear() override { items.clear(); }
  Node AddRoot(const std::string& text) override { return Add(text, nullptr); }
  Node AddChild(Node parent, const std::string& text, intptr_t) override {
    return Add(text, parent);
  }
  void SetImageIndex(Node, int) override {}
  void Expand(Node) override {}
  std::string Text(Node node) const override { return static_cast<Item*>(node)->text; }
  Node Parent(Node node) const override { return static_cast<Item*>(node)->parent; }

 private:
  Node Add(const std::string& text, Node parent) {
    items.push_back(std::make_unique<Item>(Item{text, parent}));
    return items.back().get();
  }
};

void BM_TreeBuildStoreOnly(benchmark::State& state) {
  CountingTree tree;
  for (auto _ : state) {
    StgLoadRootNodes(TileLibFile, "root", tree);
    std::vector<ITreeView::Node> upper;
    // The roots are copied out first, because adding children grows items and would invalidate
    // iteration over it.
    for (auto& item : tree.items) upper.push_back(item.get());
    for (size_t i = upper.size(); i-- > 0;) StgLoadChildNodes(TileLibFile, tree, upper[i], true);
    std::vector<ITreeView::Node> groups;
    // Keeps nodes whose grandparent is a root, the group level, again copied before the tile
    // children are added.
    for (auto& item : tree.items)
      if (item->parent && static_cast<CountingTree::Item*>(item->parent)->parent &&
          !static_cast<CountingTree::Item*>(static_cast<CountingTree::Item*>(item->parent)->parent)
               ->parent)
        groups.push_back(item.get());
    for (size_t i = groups.size(); i-- > 0;) StgLoadChildNodes2(TileLibFile, tree, groups[i], false);
  }
  state.counters["nodes"] = double(tree.items.size());
}
BENCHMARK(BM_TreeBuildStoreOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TreeBuild(benchmark::State& state) {
  for (auto _ : state) g_window->LoadLibraryTree(g_window->LibFile());
  int nodes = 0;
  for (QTreeWidgetItemIterator it(g_window->tvw); *it; ++it) ++nodes;
  state.counters["nodes"] = nodes;
}
BENCHMARK(BM_TreeBuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GroupLoad(benchmark::State& state) {
  g_window->LoadLibraryTree(g_window->LibFile());
  QTreeWidgetItem* group = nullptr;
  // Finds the group by name under its category; without it the benchmark is skipped rather than
  // timing nothing.
  for (QTreeWidgetItemIterator it(g_window->tvw); *it && !group; ++it)
    if ((*it)->text(0) == QString::fromUtf8("组2") && (*it)->parent()->text(0) == QString::fromUtf8("分类17"))
      group = *it;
  if (!group) {
    state.SkipWithError("group not found");
    return;
  }
  g_window->tvw->setCurrentItem(group);
  for (auto _ : state) {
    g_window->CurGroupNode = nullptr;  // so the click loads the group again
    g_window->tvwClick();
    QApplication::processEvents();  // the grid and the box paint
  }
  // The tiles counter is 0 when Tiles is null.
  state.counters["tiles"] = Tiles ? Tiles->Count() : 0;
}
BENCHMARK(BM_GroupLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Reading the 48 tiles alone: the store's share of the load.
void BM_GroupLoadStoreOnly(benchmark::State& state) {
  TTiles group;
  // The same 48 paths WriteLibrary wrote for category 17, group 2.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      group.Add();
      char name[64];
      std::snprintf(name, sizeof name, "分类17\\组2\\%02d%02d", r, c);
      group.Items.back()->Path = name;
    }
  for (auto _ : state)
    if (!group.LoadAll()) {
      state.SkipWithError("load failed");
      // Stops at the first failed load so the error is reported once.
      break;
    }
}
BENCHMARK(BM_GroupLoadStoreOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/editor_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_folder = std::string(tmpl) + "/";
  // The tile layer is set up on the temporary folder before the library is written to it.
  uMyTile::Init(g_folder);
  uMyTile::SetBeep([] { std::fprintf(stderr, "beep\n"); });
  // Built before TMainForm, since its widgets need a running QApplication.
  QApplication app(argc, argv);
  WriteLibrary();
  bool ran = false;
  {
    TMainForm window(g_dialogs, g_folder);
    window.show();
    QApplication::processEvents();
    g_window = &window;
    benchsummary::Reporter reporter;
    ran = benchsummary::Run(&argc, argv, reporter);
    // Cleared before the window goes out of scope.
    g_window = nullptr;
    if (ran) {
      // A click answered without a felt delay; opening a library of this size in half a second.
      benchsummary::Line("group load into the grid (48 tiles), on a click", reporter.Us("BM_GroupLoad") / 1000,
                         100, "ms");
      // 7,881 nodes = 1 root + 40 categories + 160 groups + 7,680 tiles.
      benchsummary::Line("library tree rebuilt (7,680 tiles, 7,881 nodes)", reporter.Us("BM_TreeBuild") / 1000,
                         500, "ms");
    }
  }
  uMyTile::Done();
  std::filesystem::remove_all(g_folder);
  return ran ? 0 : 1;
}
