// The level file: name rule, parse of good files, every rejection path and a hostile corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "game/LevelFile.h"
#include "platform/text/Text.h"
#include "tests/game/LevelBytes.h"
#include "tests/support/TempFolder.h"

namespace {

// Numbers below 1000 are zero-padded to three digits and wider ones are written in full: 7 gives
// MAP007.map, 1000 gives MAP1000.map.
TEST(LevelFileName, FollowsTheNumberRule) {
  const struct {
    int32_t n;
    const char* name;
  } cases[] = {{1, "MAP001.map"}, {7, "MAP007.map"}, {12, "MAP012.map"},
               {999, "MAP999.map"}, {1000, "MAP1000.map"}, {0, "MAP000.map"}};
  for (const auto& c : cases) EXPECT_EQ(LevelFileName(c.n), c.name) << c.n;
}

TEST(LevelFileSignature, IsTheGbkTextOfTheLevelSignature) {
  const std::string gbk = text::Utf8ToGbk("Pelmar的Marvolet地图VERSION 1.0");
  ASSERT_EQ(gbk.size(), kLevelSignature.size());
  EXPECT_EQ(gbk, std::string(kLevelSignature.begin(), kLevelSignature.end()));
}

// A level with every kind of record: count 0, duplicates, GBK paths, empty and negative lengths.
LevelBytes FullLevel() {
  LevelBytes l;
  // Layout after the header: the background name as length-prefixed text, then three layers, each
  // a cell count followed by that many records.
  l.Header().Text(text::Utf8ToGbk("背景.bmp"));
  l.I32(3)
      .Cell(0, 0, text::Utf8ToGbk("地形\\砖墙\\0001"), 7, -1, 99)
      .Cell(31, 23, "")
      .Cell(31, 23, "a\\b");
  l.I32(0);  // layer 2 empty: layer 3 follows at once
  // The second cell is written field by field: col 40, row 2, flags 1, params 0 and 0, then a path
  // length of -7, which the parse must take as an empty path.
  l.I32(2).Cell(-5, 1000, "x\\y\\z").I32(40).I32(2).U8(1).I32(0).I32(0).I32(-7);  // L < 0
  return l;
}

TEST(LevelFileParse, ReadsEveryFieldOfAGoodFile) {
  LevelBytes l = FullLevel();
  l.Raw("trailing bytes are not read");
  const LevelFileData d = l.Parse();
  ASSERT_EQ(d.Status, LevelFileStatus::Ok);
  EXPECT_EQ(d.EnemySpawns[0], (TSpawnCell{1, 2}));
  EXPECT_EQ(d.EnemySpawns[1], (TSpawnCell{3, 4}));
  EXPECT_EQ(d.EnemySpawns[2], (TSpawnCell{5, 6}));
  EXPECT_EQ(d.PlayerSpawnCol, 7);
  EXPECT_EQ(d.PlayerSpawnRow, 8);
  EXPECT_EQ(d.BackPictureName, "背景.bmp");
  ASSERT_EQ(d.Layers[0].size(), 3u);
  EXPECT_EQ(d.Layers[0][0].TilePath, "地形\\砖墙\\0001");
  EXPECT_EQ(d.Layers[0][0].Flags, 7);
  EXPECT_EQ(d.Layers[0][0].Param1, -1);
  EXPECT_EQ(d.Layers[0][0].Param2, 99);
  // Two cells on one place both stay, in file order.
  EXPECT_EQ(d.Layers[0][1].TilePath, "");
  EXPECT_EQ(d.Layers[0][2].TilePath, "a\\b");
  EXPECT_EQ(d.Layers[0][2].Col, 31);
  EXPECT_TRUE(d.Layers[1].empty());
  ASSERT_EQ(d.Layers[2].size(), 2u);
  EXPECT_EQ(d.Layers[2][0].Col, -5);
  EXPECT_EQ(d.Layers[2][0].Row, 1000);
  EXPECT_EQ(d.Layers[2][1].Col, 40);
  EXPECT_EQ(d.Layers[2][1].TilePath, "");
}

struct RejectCase {
  const char* what;
  LevelBytes bytes;
  LevelFileStatus status;
  int spawnValues;  // spawn values read
};

std::vector<RejectCase> RejectCases() {
  std::vector<RejectCase> v;
  auto header = [] { return LevelBytes().Header(); };
  v.push_back({"empty file", LevelBytes(), LevelFileStatus::BadSignature, 0});
  {
    LevelBytes l = header();
    // The header is 31 signature bytes plus eight 4-byte spawn values, 63 in all; 30 bytes stop
    // one short of the signature.
    l.b.resize(30);
    v.push_back({"30 bytes", l, LevelFileStatus::BadSignature, 0});
  }
  {
    LevelBytes l = header().I32(0).I32(0).I32(0).I32(0);
    // Bytes 20 to 30 lie inside the signature; lowering their ASCII capitals shows that the
    // comparison is byte-exact.
    for (size_t i = 20; i < 31; ++i)
      if (l.b[i] >= 'A' && l.b[i] <= 'Z') l.b[i] = uint8_t(l.b[i] - 'A' + 'a');
    v.push_back({"signature in other letter case", l, LevelFileStatus::BadSignature, 0});
  }
  {
    LevelBytes l = header();
    // 40 bytes is 31 of signature and 9 more: two spawn values whole and the third cut, so
    // SpawnValuesRead is 2.
    l.b.resize(40);
    v.push_back({"ends inside the spawn cells", l, LevelFileStatus::TooShort, 2});
  }
  // As these three rows expect, a file that ends at or one byte past the header is TooShort, while
  // from 65 bytes on a cut field is Truncated.
  v.push_back({"exactly the 63-byte header", header(), LevelFileStatus::TooShort, 8});
  v.push_back({"header plus one byte", header().U8(0), LevelFileStatus::TooShort, 8});
  v.push_back({"65 bytes: name length cut", header().U8(0).U8(0), LevelFileStatus::Truncated, 8});
  v.push_back({"name longer than the file", header().I32(1000).Raw("abc").I32(0).I32(0).I32(0),
               LevelFileStatus::Truncated, 8});
  // Only 12 bytes follow this name length of 2,147,483,647, so the name cannot fit.
  v.push_back({"huge name length", header().I32(0x7FFFFFFF).I32(0).I32(0).I32(0),
               LevelFileStatus::Truncated, 8});
  v.push_back({"no layer sections", header().I32(0), LevelFileStatus::Truncated, 8});
  v.push_back({"ends before layer 3", header().I32(0).I32(0).I32(0),
               LevelFileStatus::Truncated, 8});
  // Layer 2 claims 2,147,483,647 cells but holds one record and two more integers.
  v.push_back({"huge cell count", header().I32(0).I32(0x7FFFFFFF).Cell(1, 1, "p").I32(0).I32(0),
               LevelFileStatus::Truncated, 8});
  // Layer 2 promises two cells; its single record is followed by just one integer, too few bytes
  // for a second record.
  v.push_back({"count one more than the records", header().I32(0).I32(2).Cell(1, 1, "p").I32(0),
               LevelFileStatus::Truncated, 8});
  v.push_back({"record cut in its fields", header().I32(0).I32(1).I32(1).I32(2).U8(0),
               LevelFileStatus::Truncated, 8});
  v.push_back({"path longer than the file", header().I32(0).I32(1).I32(1).I32(2).U8(0).I32(0)
                                                .I32(0).I32(500).Raw("abc").I32(0).I32(0),
               LevelFileStatus::Truncated, 8});
  // Layers 1 and 2 are empty; layer 3's single record has zeroed fields and a path length of
  // 0x7FFFFFF0 with no bytes after it.
  v.push_back({"huge path length", header().I32(0).I32(0).I32(0).I32(1).I32(0).I32(0).U8(0)
                                       .I32(0).I32(0).I32(0x7FFFFFF0),
               LevelFileStatus::Truncated, 8});
  return v;
}

TEST(LevelFileParse, RejectsEveryBrokenFile) {
  for (const RejectCase& c : RejectCases()) {
    SCOPED_TRACE(c.what);
    const LevelFileData d = c.bytes.Parse();
    EXPECT_EQ(d.Status, c.status);
    EXPECT_EQ(d.SpawnValuesRead, c.spawnValues);
    // A rejected parse keeps no name and no cells, even from records read whole before the
    // failure.
    EXPECT_TRUE(d.BackPictureName.empty());
    for (const auto& layer : d.Layers) EXPECT_TRUE(layer.empty());
  }
}

TEST(LevelFileParse, AcceptsNegativeCountsAndLengthsAsEmpty) {
  LevelBytes l;
  // Name length -3, layer 1 count -1 and layer 2 count -2,147,483,648 all read as empty; only
  // layer 3's one cell is stored.
  l.Header().I32(-3).I32(-1).I32(0x80000000 - 0x100000000LL).I32(1).Cell(2, 2, "", 0, 0, 0);
  const LevelFileData d = l.Parse();
  ASSERT_EQ(d.Status, LevelFileStatus::Ok);
  EXPECT_EQ(d.BackPictureName, "");
  EXPECT_TRUE(d.Layers[0].empty());
  EXPECT_TRUE(d.Layers[1].empty());
  ASSERT_EQ(d.Layers[2].size(), 1u);
}

// Every prefix of a good file, and every single-byte corruption of its length and count fields,
// parses without touching bytes outside the buffer (the sanitizer build checks) and is never
// taken as a complete level unless it holds the whole file.
TEST(LevelFileParse, HostileCorpusNeverReadsPastTheBytes) {
  const LevelBytes full = FullLevel();
  // n stops at size - 1, so every proper prefix, the empty one included, must be rejected.
  for (size_t n = 0; n < full.b.size(); ++n) {
    std::vector<uint8_t> cut(full.b.begin(), full.b.begin() + std::ptrdiff_t(n));
    const LevelFileData d = ParseLevelFile(cut.empty() ? nullptr : cut.data(), cut.size());
    EXPECT_NE(d.Status, LevelFileStatus::Ok) << "prefix " << n;
  }
  std::mt19937 rng(12345);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> m = full.b;
    // The changed byte lies at index 63 or later, past the header, so the name, counts and records
    // are hit while the signature stays intact.
    const size_t at = 63 + rng() % (m.size() - 63);
    m[at] = uint8_t(rng());
    // When the draw is odd the file is also cut to a length from 63 to size - 1 bytes.
    if (rng() % 2) m.resize(63 + rng() % (m.size() - 63));
    const LevelFileData d = ParseLevelFile(m.data(), m.size());
    size_t cells = 0;
    for (const auto& layer : d.Layers) cells += layer.size();
    // At least 21 bytes per record: no parse makes more cells than the bytes could hold.
    EXPECT_LE(cells * 21, m.size());
  }
}

// ---- applying a parse to the level globals ----

struct ApplyCase {
  const char* what;
  LevelBytes bytes;
  bool aborts;
  bool beeps;
  TSpawnCell spawn0;      // after the step
  int32_t playerRow;      // after the step
  const char* backName;   // after the step
  size_t layer1;          // cells in Layer1 after the step
};

TEST(LevelFileApply, SetsTheGlobalsByStatus) {
  LevelBytes shortSpawns = LevelBytes().Header();
  shortSpawns.b.resize(35);  // holds enemy spawn 1's column only
  // Traced against the sentinels set below: a bad signature aborts without a beep and writes
  // nothing; the other rejections beep once yet keep the spawn values read, so 35 bytes set only
  // spawn 0's column to 1; the name and the layers change only for a good file.
  const ApplyCase cases[] = {
      {"good file", FullLevel(), false, false, {1, 2}, 8, "背景.bmp", 3},
      {"wrong signature", [] { LevelBytes l = FullLevel(); l.b[0] = 'X'; return l; }(), true,
       false, {-1, -2}, -8, "old", 0},
      {"short header", LevelBytes().Header(), true, true, {1, 2}, 8, "old", 0},
      {"ends inside spawn cells", shortSpawns, true, true, {1, -2}, -8, "old", 0},
      {"ends inside the layers", LevelBytes().Header().Text("n").I32(4), true, true, {1, 2}, 8,
       "old", 0},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLevelGlobals g;
    // The layers are created first because the checks read Layer1 to Layer3 through their
    // pointers.
    g.CreateLayers();
    g.EnemySpawns[0] = {-1, -2};
    g.PlayerSpawnRow = -8;
    g.BackPictureName = "old";
    int beeps = 0;
    bool aborted = false;
    try {
      // A rejection surfaces as ESilentAbort; the callback counts how often a beep is asked for.
      ApplyLevelFile(c.bytes.Parse(), g, [&] { ++beeps; });
    } catch (const ESilentAbort&) {
      aborted = true;
    }
    EXPECT_EQ(aborted, c.aborts);
    EXPECT_EQ(beeps, c.beeps ? 1 : 0);
    EXPECT_EQ(g.EnemySpawns[0], c.spawn0);
    EXPECT_EQ(g.PlayerSpawnRow, c.playerRow);
    EXPECT_EQ(g.BackPictureName, c.backName);
    EXPECT_EQ(size_t(g.Layer1->Count()), c.layer1);
    if (c.layer1 == 0) {
      EXPECT_EQ(g.Layer2->Count(), 0);
      EXPECT_EQ(g.Layer3->Count(), 0);
    }
  }
}

TEST(LevelLayer, GetCellOutsideTheRangeGivesNone) {
  TLayer layer;
  // A stream over no bytes: the test expects the layer read to report success.
  TLevelStream empty(nullptr, 0);
  EXPECT_TRUE(layer.ReadFromStream(empty));
  layer.Add();
  layer.Add();
  // Valid indices run from 0 to Count() - 1; both sides outside that range give nullptr.
  EXPECT_EQ(layer.GetCell(-1), nullptr);
  EXPECT_EQ(layer.GetCell(2), nullptr);
  ASSERT_NE(layer.GetCell(1), nullptr);
  EXPECT_EQ(layer.GetCell(1)->Col, 6);  // a new cell's defaults
  EXPECT_EQ(layer.GetCell(1)->Row, 3);
  layer.Clear();
  EXPECT_EQ(layer.Count(), 0);
}

// ---- the file step on disk ----

class LevelFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testsupport::TempFolder>("ordrake-level");
    dir_ = folder_->Path();
    // The tests read the Layer1 and Layer3 counts, so the layers must exist before any read.
    g_.CreateLayers();
  }
  void TearDown() override { folder_.reset(); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir_ / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  std::unique_ptr<testsupport::TempFolder> folder_;
  std::filesystem::path dir_;
  TLevelGlobals g_;
};

TEST_F(LevelFileOnDisk, MissingFileReadsNothing) {
  g_.BackPictureName = "old";
  // A missing file returns false with no beep, since the callback fails the test if it runs, and
  // the globals stay as they were.
  EXPECT_FALSE(ReadLevelFile(Path("MAP007.map"), g_, [] { FAIL() << "no beep expected"; }));
  EXPECT_EQ(g_.BackPictureName, "old");
  EXPECT_EQ(g_.Layer1->Count(), 0);
}

TEST_F(LevelFileOnDisk, FindsTheFileIgnoringLetterCase) {
  // The name on disk differs in letter case from the requested MAP007.map in both stem and
  // extension.
  Write("map007.MAP", FullLevel().b);
  EXPECT_TRUE(ReadLevelFile(Path("MAP007.map"), g_, {}));
  EXPECT_EQ(g_.Layer1->Count(), 3);
  EXPECT_EQ(g_.Layer3->Count(), 2);
}

TEST_F(LevelFileOnDisk, RejectedFileAbortsSilently) {
  // Only the 63-byte header is written, a TooShort file, which beeps once and then aborts.
  Write("MAP001.map", LevelBytes().Header().b);
  int beeps = 0;
  EXPECT_THROW(ReadLevelFile(Path("MAP001.map"), g_, [&] { ++beeps; }), ESilentAbort);
  EXPECT_EQ(beeps, 1);
}

}  // namespace
