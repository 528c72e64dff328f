// A picture group saved as one change: a failed save leaves the library byte for byte as it
// was, a scope's refused write leaves the others, repeated saves reuse the space they free, and
// a save costs a fixed number of flushes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/storage/CompoundFile.h"
#include "platform/storage/FileIo.h"
#include "tests/support/TempFolder.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class GroupSave : public ::testing::Test {
 protected:
  void SetUp() override {
    uMyTile::Init(dir_.Path());
    uMyTile::SetBeep([this] { ++beeps_; });
  }
  void TearDown() override {
    uMyTile::SetBeep(nullptr);
    uMyTile::Done();
  }
  // A group of n tiles with pictures of the given bit count (8: records below the mini stream's
  // cut-off, 32: records of regular sectors), each tile's life its index plus base.
  static void Fill(TTiles& group, const std::string& path, int n, int bits, int base) {
    group.Clear();
    for (int i = 0; i < n; ++i) {
      group.Add();
      TTile* t = group.GetTile(i);
      t->Bitmap = image::Dib::Create(32, 32, bits);
      t->Bitmap.SetPixelRGB(i % 32, 0, 0x00FF00);
      t->Life = base + i;
      char name[24];
      std::snprintf(name, sizeof name, "%02d%02d", i / 8, i % 8);
      t->Path = path + "\\" + name;
    }
  }
  // A library of several categories and groups around the one the tests save.
  void Build(int bits) {
    TTiles other;
    for (int c = 0; c < 3; ++c)
      for (int g = 0; g < 6; ++g) {
        Fill(other, "cat" + std::to_string(c) + "\\g" + std::to_string(g), 1 + (c * 6 + g) % 5, bits, 100 * g);
        ASSERT_TRUE(other.SaveAll());
      }
  }
  int32_t Life(const std::string& path) {
    TTile t;
    t.Path = path;
    t.Life = -1;
    return t.LoadFromLibrary() ? t.Life : -1;
  }

  testsupport::TempFolder dir_{"group-save"};
  int beeps_ = 0;
};

TEST_F(GroupSave, AFailedSaveWritesNothingAndBeepsTwice) {
  Build(32);
  TTiles group;
  Fill(group, "cat1\\g2", 48, 32, 7);
  ASSERT_TRUE(group.SaveAll());
  const std::vector<uint8_t> before = ReadAll(TileLibFile);
  struct Case {
    const char* what;
    int tile;
    std::string path;
  };
  // Refused by the tile layer, by the store's name rule, and in the first or the last tile.
  for (const Case& c : {Case{"no path, middle tile", 20, ""},
                        Case{"stream name too long, last tile", 47, "cat1\\g2\\" + std::string(32, 'x')},
                        Case{"bad group name, first tile", 0, "cat1\\g:2\\0000"},
                        Case{"no group name, middle tile", 5, "cat1\\\\0005"}}) {
    SCOPED_TRACE(c.what);
    Fill(group, "cat1\\g2", 48, 32, 900);
    group.GetTile(c.tile)->Path = c.path;
    beeps_ = 0;
    EXPECT_FALSE(group.SaveAll());
    EXPECT_EQ(beeps_, 2) << "the tile's beep and the group's";
    EXPECT_EQ(ReadAll(TileLibFile), before);
  }
  // A library another open holds: every tile fails, the first stops the save.
  Fill(group, "cat1\\g2", 48, 32, 900);
  {
    auto holder = storage::CompoundFile::Open(TileLibFile, storage::kRead);
    ASSERT_TRUE(holder);
    beeps_ = 0;
    EXPECT_FALSE(group.SaveAll());
    EXPECT_EQ(beeps_, 2);
  }
  EXPECT_EQ(ReadAll(TileLibFile), before);
  EXPECT_EQ(Life("cat1\\g2\\0507"), 7 + 47);
  ASSERT_TRUE(group.SaveAll());
  EXPECT_EQ(Life("cat1\\g2\\0507"), 900 + 47);
}

TEST_F(GroupSave, AScopeSkipsARefusedWriteAndCommitsTheRestTogether) {
  Build(32);
  TTiles old;
  Fill(old, "cat0\\g1", 6, 32, 50);
  ASSERT_TRUE(old.SaveAll());
  TTiles cut;
  Fill(cut, "cat0\\g1", 4, 32, 10);
  cut.GetTile(2)->Path = "cat0\\g1\\bad:name";
  const std::vector<uint8_t> before = ReadAll(TileLibFile);
  {
    StgWriteScope scope(TileLibFile);
    int failed = 0;
    for (int i = 0; i < cut.Count(); ++i) failed += cut.GetTile(i)->SaveToLibrary(i == 0) ? 0 : 1;
    EXPECT_EQ(failed, 1);
    // Held: the file's bytes are as before (new ones only past its end), and it is locked for
    // everyone else until the scope ends.
    const std::vector<uint8_t> now = ReadAll(TileLibFile);
    ASSERT_GE(now.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin()));
    EXPECT_TRUE(StgFileLocked(TileLibFile));
    EXPECT_TRUE(scope.Commit());
    EXPECT_FALSE(StgFileLocked(TileLibFile));
  }
  EXPECT_EQ(Life("cat0\\g1\\0000"), 10);
  EXPECT_EQ(Life("cat0\\g1\\0001"), 11);
  EXPECT_EQ(Life("cat0\\g1\\0003"), 13);
  EXPECT_EQ(Life("cat0\\g1\\0004"), -1) << "the group was re-created";
  EXPECT_EQ(Life("cat1\\g1\\0000"), 100);

  // A scope that ends without its commit writes nothing.
  const std::vector<uint8_t> cutDone = ReadAll(TileLibFile);
  {
    StgWriteScope scope(TileLibFile);
    EXPECT_TRUE(cut.GetTile(0)->SaveToLibrary(true));
  }
  EXPECT_EQ(ReadAll(TileLibFile), cutDone);
}

TEST_F(GroupSave, TheFirstSaveIntoANewLibraryMakesIt) {
  ASSERT_FALSE(fs::exists(TileLibFile));
  TTiles group;
  Fill(group, "cat\\g", 48, 32, 3);
  ASSERT_TRUE(group.SaveAll());
  EXPECT_EQ(Life("cat\\g\\0000"), 3);
  EXPECT_EQ(Life("cat\\g\\0507"), 50);
  // A scope with nothing written creates no file.
  const std::string other = dir_ / "other.til";
  {
    StgWriteScope scope(other);
    EXPECT_TRUE(scope.Commit());
  }
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(beeps_, 0);
}

TEST_F(GroupSave, AGroupSaveFlushesAtMostThreeTimes) {
  Build(32);
  TTiles group;
  for (bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "new group" : "group replaced");
    Fill(group, "cat2\\g9", 48, 32, fresh ? 1 : 2);
    const uint64_t before = storage::Flushes().count;
    ASSERT_TRUE(group.SaveAll());
    const uint64_t flushes = storage::Flushes().count - before;
    EXPECT_GE(flushes, 1u);
    EXPECT_LE(flushes, 3u);
  }
}

// The pattern of use: the editor loads a group, changes a tile and saves it, again and
// again, in one process (tables kept between saves) or in a new process each time.
TEST_F(GroupSave, RepeatedSavesReuseTheSpaceTheyFree) {
  struct Case {
    const char* what;
    int bits, tiles, saves;
    bool processEach;
  };
  for (const Case& c : {Case{"2 tiles of regular sectors, one process", 32, 2, 50, false},
                        Case{"2 small tiles (mini stream), one process", 8, 2, 50, false},
                        Case{"48 tiles of regular sectors, one process", 32, 48, 12, false},
                        Case{"48 small tiles (mini stream), one process", 8, 48, 12, false},
                        Case{"2 tiles, a process each", 32, 2, 20, true},
                        Case{"48 small tiles, a process each", 8, 48, 12, true}}) {
    SCOPED_TRACE(c.what);
    fs::remove(TileLibFile);
    Build(c.bits);
    // The library holds the group as the editor finds it; then the first save of the process.
    TTiles group;
    Fill(group, "cat1\\g3", c.tiles, c.bits, 0);
    ASSERT_TRUE(group.SaveAll());
    group.GetTile(0)->Attributes ^= 2;
    ASSERT_TRUE(group.SaveAll());
    const uintmax_t first = fs::file_size(TileLibFile);
    for (int k = 1; k < c.saves; ++k) {
      group.GetTile(k % c.tiles)->Attributes ^= 1;
      group.GetTile(0)->Life = k;
      if (!c.processEach) {
        ASSERT_TRUE(group.SaveAll());
        continue;
      }
      fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) _exit(group.SaveAll() ? 0 : 1);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Life("cat1\\g3\\0000"), c.saves - 1);
    const uintmax_t last = fs::file_size(TileLibFile);
    EXPECT_LE(double(last), 1.05 * double(first)) << first << " -> " << last;
  }
}

}  // namespace
