// Tiles and picture groups against a library in a temporary folder: the record layout, path
// forms, partial records, bad bitmaps, group saves, beeps, and the library globals.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/image/Dib.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

namespace {

namespace fs = std::filesystem;

// Returns a copy of `head` with the bytes of `tail` appended, so a test can build a record from a
// bitmap's bytes plus a few trailing bytes.
std::vector<uint8_t> Bytes(const std::vector<uint8_t>& head, std::initializer_list<uint8_t> tail) {
  std::vector<uint8_t> out = head;
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// A picture that shows whether it was replaced: a tile with distinct corners.
image::Dib Marked(uint32_t colour, int bits = 32) {
  // The corners get complementary colours (0x00FF00 gives 0xFF00FF at the far corner), so a
  // picture that was replaced or reread from the wrong stream is likely to differ in at least one
  // corner.
  image::Dib d = image::Dib::Create(32, 32, bits);
  d.SetPixelRGB(0, 0, colour);
  d.SetPixelRGB(31, 31, 0xFFFFFF - colour);
  return d;
}

// Each test gets its own mkdtemp folder as the library folder. Every beep the tile code makes is
// counted in beeps_, so a test can check how many failures were reported.
class TileLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Init must come before any tile call, because it sets TileLibFile, which every helper below
    // reads.
    uMyTile::Init(root_.string());
    beeps_ = 0;
    uMyTile::SetBeep([this] { ++beeps_; });
  }
  void TearDown() override {
    // The beep hook captures `this`, so it is cleared before the fixture goes away.
    uMyTile::SetBeep(nullptr);
    uMyTile::Done();
    fs::remove_all(root_);
  }
  // Puts raw bytes into a tile stream, bypassing TTile.
  void Plant(const std::string& cat, const std::string& grp, const std::string& stream,
             const std::vector<uint8_t>& bytes) {
    // An empty vector's data() may be null, so an empty stream is written from the address of a
    // static byte with a size of zero.
    static const uint8_t none = 0;  // a valid address for an empty stream
    const uint8_t* data = bytes.empty() ? &none : bytes.data();
    // The final false is the same flag SaveToLibrary passes on, so an existing group is kept and a
    // stream is only added or replaced.
    ASSERT_TRUE(StgWriteStream2(TileLibFile, cat, grp, stream, data, int32_t(bytes.size()), false));
  }
  std::vector<uint8_t> Stored(const std::string& cat, const std::string& grp, const std::string& stream) {
    const int32_t size = StgStreamSize2(TileLibFile, cat, grp, stream);
    // A size of zero or less, as for a missing stream, gives an empty vector. Otherwise the vector
    // is cut to the byte count the read reports.
    std::vector<uint8_t> out(size_t(size > 0 ? size : 0));
    if (size > 0) out.resize(size_t(StgReadStream2(TileLibFile, cat, grp, stream, out.data(), size)));
    return out;
  }
  // A tile already holding other values, as a tile reused from cell to cell is.
  static TTile Used() {
    // Every field differs from a new tile's defaults (attributes 0, life 2000), so a load that
    // leaves a field alone can be told apart from one that writes a default.
    TTile t;
    t.Bitmap = Marked(0x123456);
    t.Attributes = 0x83;
    t.Life = 0x11223344;
    return t;
  }

  fs::path root_;
  int beeps_ = 0;
};

TEST(TileRecord, NewTileDefaultsAndThe4155ByteRecord) {
  TTile t;
  EXPECT_EQ(t.Bitmap.Width(), 32);
  EXPECT_EQ(t.Bitmap.Height(), 32);
  EXPECT_TRUE(t.Transparent);
  EXPECT_EQ(t.TransparentColor, 0u);
  EXPECT_EQ(t.Attributes, 0);
  EXPECT_EQ(t.Life, 2000);
  EXPECT_TRUE(t.Path.empty());

  // The two flags plus bit 0x80 give 0x83. The record check below shows that all eight bits are
  // stored.
  t.Attributes = WithAttr(WithAttr(0, taTankPass, true), taBulletPass, true) | 0x80;
  t.Life = -2;
  const std::vector<uint8_t> r = t.Record();
  ASSERT_EQ(r.size(), 4155u);
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 4150), t.Bitmap.Write());
  // The record is the 4150 bitmap bytes, then the attribute byte, then the life as four
  // little-endian bytes. Life -2 is stored as FE FF FF FF.
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 4150, r.end()), (std::vector<uint8_t>{0x83, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(HasAttr(t.Attributes, taTankPass));
  EXPECT_TRUE(HasAttr(t.Attributes, taBulletPass));
  EXPECT_FALSE(HasAttr(WithAttr(t.Attributes, taTankPass, false), taTankPass));
}

TEST_F(TileLibrary, SavedTileIsItsRecordAndLoadsBack) {
  // For bit counts below 32 the marker colours may be stored differently, so the test compares
  // whole records rather than pixels.
  for (int bits : {32, 24, 16, 8, 1}) {
    SCOPED_TRACE(bits);
    TTile t;
    t.Bitmap = Marked(0x00FF00, bits);
    t.Attributes = 0xF1;  // all eight bits are kept
    t.Life = 123456789;
    t.Path = "砖墙\\红砖\\0102";
    ASSERT_TRUE(t.SaveToLibrary(false));
    EXPECT_EQ(Stored("砖墙", "红砖", "0102"), t.Record());

    TTile back = Used();
    back.Path = t.Path;
    ASSERT_TRUE(back.LoadFromLibrary());
    EXPECT_EQ(back.Record(), t.Record());
    EXPECT_EQ(back.Bitmap.BitCount(), bits);
  }
  EXPECT_EQ(beeps_, 0);
}

// Each path form loads the stream it names; the stream is planted where the path should lead.
TEST_F(TileLibrary, PathFormsNameTheirStream) {
  TTile two;
  two.Bitmap = Marked(0x0000AA);
  two.Life = 2;
  // The one-level writer puts S1 straight under the category. The two-segment path forms below
  // must find it there.
  ASSERT_TRUE(StgWriteStream(TileLibFile, "Cat", "S1", two.Record().data(), 4155, false));
  TTile three;
  three.Bitmap = Marked(0x00AA00);
  three.Life = 3;
  Plant("Cat", "Grp", "0001", three.Record());

  struct Case {
    std::string path;
    const TTile* expect;  // nullptr: the load fails
  };
  // A third segment names a stream inside a group, and anything after it is ignored. A stream must
  // be looked up at the level where it sits, and the lowercase case shows that element names match
  // regardless of case.
  for (const Case& c : std::vector<Case>{{"Cat\\S1", &two},
                                         {"Cat\\S1\\", &two},
                                         {"Cat\\Grp\\0001", &three},
                                         {"Cat\\Grp\\0001\\ignored", &three},
                                         {"Cat\\Grp\\S1", nullptr},
                                         {"Cat\\0001", nullptr},
                                         {"Cat", nullptr},
                                         {"cat\\grp\\0001", &three}}) {
    SCOPED_TRACE(c.path);
    beeps_ = 0;
    TTile t = Used();
    const std::vector<uint8_t> before = t.Record();
    t.Path = c.path;
    EXPECT_EQ(t.LoadFromLibrary(), c.expect != nullptr);
    // On a failed load the whole record, picture included, must stay as it was, and the tile beeps
    // exactly once.
    EXPECT_EQ(t.Record(), c.expect ? c.expect->Record() : before);
    EXPECT_EQ(beeps_, c.expect ? 0 : 1);
  }

  TTile saved;
  saved.Life = 77;
  saved.Path = "Cat\\S2";
  // Saving with false into the category level adds S2 and leaves S1 in place.
  ASSERT_TRUE(saved.SaveToLibrary(false));
  EXPECT_EQ(StgStreamSize(TileLibFile, "Cat", "S2"), 4155);
  EXPECT_EQ(StgStreamSize(TileLibFile, "Cat", "S1"), 4155);  // the category was not re-created
}

TEST_F(TileLibrary, LoadFailuresLeaveTheTileAndBeepAsTheyShould) {
  TTile first;
  first.Path = "Cat\\Grp\\0000";
  ASSERT_TRUE(first.SaveToLibrary(true));
  // Planting a zero-length stream sets up a stream that exists but holds nothing. Loading it must
  // still fail and beep.
  Plant("Cat", "Grp", "empty", {});
  struct Case {
    std::string name, path;
    bool removeLibrary;
    int beeps;
  };
  // An empty path fails without a beep, while every other failure beeps once. The last case
  // deletes the library before it loads.
  for (const Case& c : std::vector<Case>{{"empty path", "", false, 0},
                                         {"missing stream", "Cat\\Grp\\0001", false, 1},
                                         {"missing group", "Cat\\Other\\0000", false, 1},
                                         {"empty stream", "Cat\\Grp\\empty", false, 1},
                                         {"no backslash", "Cat", false, 1},
                                         {"missing library", "Cat\\Grp\\0000", true, 1}}) {
    SCOPED_TRACE(c.name);
    if (c.removeLibrary) fs::remove(TileLibFile);
    beeps_ = 0;
    TTile t = Used();
    const std::vector<uint8_t> before = t.Record();
    t.Path = c.path;
    EXPECT_FALSE(t.LoadFromLibrary());
    EXPECT_EQ(t.Record(), before);
    EXPECT_EQ(beeps_, c.beeps);
  }
  // The last case removed the library, and no failed load may bring the file back.
  EXPECT_FALSE(fs::exists(TileLibFile));  // reading never creates a library
}

// Records cut short after the bitmap keep the fields they lack; a pixel count past the end of
// the record swallows the attribute byte and the life.
TEST_F(TileLibrary, PartialRecordsReplaceOnlyWhatTheyHold) {
  const std::vector<uint8_t> bmp = Marked(0xABCDEF).Write();
  std::vector<uint8_t> longCount = bmp;
  // Bytes 34–35 of the info header hold the pixel-data size. 0x2710 is 10000, which lies past the
  // end of the record.
  longCount[34] = 0x10;  // pixel-byte count 10000 instead of 4096
  longCount[35] = 0x27;
  struct Case {
    std::string name;
    std::vector<uint8_t> record;
    TTileAttrs attributes;
    int32_t life;
  };
  const Case fresh[] = {{"bitmap only", bmp, 0, 2000}};
  // The life is read byte by byte in little-endian order, and the bytes that are missing keep
  // their old values. With two bytes 78 56 over 0x11223344, the low half becomes 0x5678, giving
  // 0x11225678.
  const Case reused[] = {
      {"bitmap only", bmp, 0x83, 0x11223344},
      {"attribute byte only", Bytes(bmp, {0x02}), 0x02, 0x11223344},
      {"life cut after two bytes", Bytes(bmp, {0x01, 0x78, 0x56}), 0x01, 0x11225678},
      {"life cut after three bytes", Bytes(bmp, {0x00, 0x78, 0x56, 0xFF}), 0x00, 0x11FF5678},
      {"whole record", Bytes(bmp, {0x03, 0xFF, 0xFF, 0xFF, 0xFF}), 0x03, -1},
      {"pixel count past the end", Bytes(longCount, {0x03, 9, 9, 9, 9}), 0x83, 0x11223344},
  };
  const auto check = [&](const Case& c, TTile t) {
    SCOPED_TRACE(c.name);
    Plant("Cat", "Grp", "0000", c.record);
    t.Path = "Cat\\Grp\\0000";
    ASSERT_TRUE(t.LoadFromLibrary());
    EXPECT_EQ(t.Attributes, c.attributes);
    EXPECT_EQ(t.Life, c.life);
    EXPECT_EQ(t.Bitmap.PixelRGB(0, 0), 0xABCDEFu);
  };
  // A fresh tile shows that a bitmap-only record keeps the defaults rather than zeroing them.
  for (const Case& c : fresh) check(c, TTile());
  for (const Case& c : reused) check(c, Used());
  EXPECT_EQ(beeps_, 0);
}

// A stream that holds bytes but no readable bitmap: the reader's error reaches the caller and
// the tile keeps its old picture, attributes and life.
TEST_F(TileLibrary, UnreadableBitmapRaisesAndKeepsTheOldTile) {
  std::vector<uint8_t> badPlanes = Bytes(Marked(0).Write(), {1, 2, 3, 4, 5});
  // Offset 26 is the plane count, and a value of 2 makes the file invalid.
  badPlanes[26] = 2;
  std::vector<uint8_t> rle = Marked(0).Write();
  // Offset 30 is the compression field, and 1 selects run-length pixels, which the reader rejects.
  rle[30] = 1;
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{{"not a bitmap", {'X', 'Y', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                          image::kBitmapInvalid},
                                         {"cut inside the headers", {'B', 'M', 0, 0, 0, 0, 0, 0}, image::kStreamReadError},
                                         {"two planes", badPlanes, image::kBitmapInvalid},
                                         {"run-length pixels", rle, image::kBitmapInvalid}}) {
    SCOPED_TRACE(c.name);
    Plant("Cat", "Grp", "bad", c.bytes);
    TTile t = Used();
    const std::vector<uint8_t> before = t.Record();
    t.Path = "Cat\\Grp\\bad";
    // The reader's BitmapError passes through LoadFromLibrary, and the message names the cause.
    // Headers cut short report a read error, not an invalid bitmap.
    try {
      t.LoadFromLibrary();
      ADD_FAILURE() << "no error raised";
    } catch (const image::BitmapError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(t.Record(), before);
  }
}

TEST_F(TileLibrary, SaveFailuresBeepAndWriteNothingWithoutAPath) {
  TTile t;
  // With no path, the save beeps and does not create the library file.
  EXPECT_FALSE(t.SaveToLibrary(true));
  EXPECT_EQ(beeps_, 1);
  EXPECT_FALSE(fs::exists(TileLibFile));
  // A 32-character group name is too long to be an element name, so the save fails and beeps.
  t.Path = "Cat\\" + std::string(32, 'g') + "\\0000";  // longer than an element name may be
  EXPECT_FALSE(t.SaveToLibrary(true));
  EXPECT_EQ(beeps_, 2);
  t.Path = "Cat";  // no stream name
  EXPECT_FALSE(t.SaveToLibrary(false));
  EXPECT_EQ(beeps_, 3);
}

TEST_F(TileLibrary, NewGroupRecreatesOnlyTheGroupHoldingTheStream) {
  TTiles group;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 8; ++c) {
      group.Add();
      TTile* t = group.GetTile(group.Count() - 1);
      // The stream names run from 0000 to 0507, rows then columns. Index 9 is 0101.
      t->Path = "Cat\\Grp\\0" + std::to_string(r) + "0" + std::to_string(c);
      t->Life = r * 8 + c;
    }
  ASSERT_TRUE(group.SaveAll());
  TTile neighbour;
  neighbour.Path = "Cat\\Other\\0000";
  ASSERT_TRUE(neighbour.SaveToLibrary(true));
  ASSERT_EQ(StgStreamSize2(TileLibFile, "Cat", "Grp", "0507"), 4155);

  TTile* one = group.GetTile(9);  // 0101
  // true re-creates the group, so after this save it holds only 0101. The missing streams report
  // size 0, and the neighbouring group Other is untouched.
  ASSERT_TRUE(one->SaveToLibrary(true));
  for (const char* name : {"0000", "0100", "0507"}) EXPECT_EQ(StgStreamSize2(TileLibFile, "Cat", "Grp", name), 0) << name;
  EXPECT_EQ(StgStreamSize2(TileLibFile, "Cat", "Grp", "0101"), 4155);
  EXPECT_EQ(StgStreamSize2(TileLibFile, "Cat", "Other", "0000"), 4155);

  // Saving a smaller list leaves the group holding exactly that list.
  group.Items.resize(6);
  ASSERT_TRUE(group.SaveAll());
  for (int i = 0; i < 6; ++i) {
    TTile t;
    t.Path = group.GetTile(i)->Path;
    ASSERT_TRUE(t.LoadFromLibrary());
    EXPECT_EQ(t.Life, i);
  }
  EXPECT_EQ(StgStreamSize2(TileLibFile, "Cat", "Grp", "0101"), 0);
  EXPECT_EQ(beeps_, 0);
}

TEST_F(TileLibrary, GroupFailuresWriteNothingAndBeepOnceMore) {
  TTiles empty;
  // An empty list fails to save and loads trivially, and neither beeps.
  EXPECT_FALSE(empty.SaveAll());
  EXPECT_TRUE(empty.LoadAll());
  EXPECT_EQ(beeps_, 0);
  EXPECT_FALSE(fs::exists(TileLibFile));

  TTiles group;
  for (const char* path : {"Cat\\Grp\\0000", "", "Cat\\Grp\\0002"}) {
    group.Add();
    group.GetTile(group.Count() - 1)->Path = path;
    group.GetTile(group.Count() - 1)->Life = 5;
  }
  // The empty middle path fails the whole group. The two beeps are the tile's and the group's.
  EXPECT_FALSE(group.SaveAll());
  EXPECT_EQ(beeps_, 2);
  // Nothing of a failed group is written, not even the library file.
  EXPECT_FALSE(fs::exists(TileLibFile));
  // With every path valid, the same list now saves in full.
  group.GetTile(1)->Path = "Cat\\Grp\\0001";
  ASSERT_TRUE(group.SaveAll());
  EXPECT_EQ(StgStreamSize2(TileLibFile, "Cat", "Grp", "0002"), 4155);

  beeps_ = 0;
  TTiles load;
  for (const char* path : {"Cat\\Grp\\0000", "Cat\\Grp\\0003", "Cat\\Grp\\0000"}) {
    load.Add();
    load.GetTile(load.Count() - 1)->Path = path;
  }
  // The load stops at the first missing stream (0003): one beep for the tile and one for the
  // group. Tile 0 has already taken life 5, and tile 2 keeps its default.
  EXPECT_FALSE(load.LoadAll());
  EXPECT_EQ(beeps_, 2);
  EXPECT_EQ(load.GetTile(0)->Life, 5);
  EXPECT_EQ(load.GetTile(2)->Life, 2000);  // not reached
}

TEST(TileList, GetTileBoundsAndClear) {
  TTiles list;
  EXPECT_EQ(list.GetTile(0), nullptr);
  for (int i = 0; i < 3; ++i) list.Add();
  list.Rows = 1;
  list.Cols = 3;
  EXPECT_EQ(list.GetTile(-1), nullptr);
  EXPECT_EQ(list.GetTile(3), nullptr);
  // The most negative index must be rejected as well.
  EXPECT_EQ(list.GetTile(INT32_MIN), nullptr);
  ASSERT_NE(list.GetTile(2), nullptr);
  EXPECT_EQ(list.GetTile(2), list.Items[2].get());
  EXPECT_EQ(list.GetTile(2)->Life, 2000);
  // Clear also resets the grid shape, not just the list.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Rows, 0);
  EXPECT_EQ(list.Cols, 0);
}

// No Init happens in SetUp, so each test chooses the folder it initialises with. TearDown calls
// Done to reset the globals.
class LibraryGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "globals-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    uMyTile::Done();
    fs::remove_all(root_);
  }
  std::string Folder(const std::string& name) {
    const fs::path p = root_ / name;
    fs::create_directories(p);
    return p.string() + "/";
  }
  static void Touch(const std::string& path) { std::ofstream(path) << "x"; }
  fs::path root_;
};

TEST_F(LibraryGlobals, InitSetsGeometryAndKeepsTheFolderSpelling) {
  for (const std::string name : {"游戏 lower", "MixedCase", "全中文目录"}) {
    SCOPED_TRACE(name);
    const std::string folder = Folder(name);
    // The folder is passed without its trailing slash, and AppPath is expected to add it back with
    // the name's spelling unchanged.
    uMyTile::Init(folder.substr(0, folder.size() - 1));  // without its trailing slash
    EXPECT_EQ(AppPath, folder);
    EXPECT_EQ(TileLibFile, folder + "图库.TIL");
    EXPECT_EQ(MapFile, folder + "MAP001.MAP");
    EXPECT_TRUE(fs::is_directory(AppPath));
  }
  EXPECT_EQ(TileRect.Left, 0);
  EXPECT_EQ(TileRect.Top, 0);
  EXPECT_EQ(TileRect.Right, 32);
  EXPECT_EQ(TileRect.Bottom, 32);
  EXPECT_EQ(TransColor, 0u);
  // The tables run from index 0 to 32 and 0 to 24, in 32-pixel steps, so the last entries are 1024
  // and 768.
  EXPECT_EQ(TileX[32], 1024);
  EXPECT_EQ(TileY[24], 768);
  for (int i = 0; i <= 32; ++i) EXPECT_EQ(TileX[i], 32 * i);
  for (int i = 0; i <= 24; ++i) EXPECT_EQ(TileY[i], 32 * i);
  uMyTile::Done();
  // Done empties the three path globals.
  EXPECT_EQ(AppPath, "");
  EXPECT_EQ(TileLibFile, "");
  EXPECT_EQ(MapFile, "");
}

TEST_F(LibraryGlobals, FixedNamesMatchExactlyElseIgnoringAsciiCase) {
  const std::string folder = Folder("程序 dir");
  uMyTile::Init(folder);  // nothing there yet: the names as given
  EXPECT_EQ(TileLibFile, folder + "图库.TIL");
  EXPECT_EQ(MapFile, folder + "MAP001.MAP");

  Touch(folder + "图库.til");
  Touch(folder + "map001.map");
  // Once only case variants exist, Init takes their spelling. When the exact name appears as well,
  // the exact name wins again.
  uMyTile::Init(folder);
  EXPECT_EQ(TileLibFile, folder + "图库.til");
  EXPECT_EQ(MapFile, folder + "map001.map");

  Touch(folder + "MAP001.MAP");
  uMyTile::Init(folder);
  EXPECT_EQ(MapFile, folder + "MAP001.MAP");
}

// One rule for every fixed name: the exact name, else the byte-wise smallest name that differs
// only in the case of ASCII letters, regular files only; empty when nothing matches.
TEST_F(LibraryGlobals, FindFileIgnoringCaseHasOneTieRuleAndOneMiss) {
  const std::string folder = Folder("查找");
  for (const char* name : {"Level.MAP", "LEVEL.map", "level.map", "图库.TIL", "Ab.txt"}) Touch(folder + name);
  fs::create_directories(folder + "SUB.DIR");
  fs::create_directories(folder + "WAVE.WAV");
  Touch(folder + "wave.wav");
  struct Case {
    const char* asked;
    const char* found;  // "" for none
  };
  // The tie is broken by byte order, in which uppercase ASCII sorts before lowercase, so
  // "LEVEL.map" comes before "Level.MAP", which comes before "level.map".
  const std::vector<Case> cases = {
      {"level.map", "level.map"},  // exact, although smaller names match too
      {"LEVEL.MAP", "LEVEL.map"},  // "LEVEL.map" < "Level.MAP" < "level.map"
      {"lEvEl.MaP", "LEVEL.map"},
      {"图库.til", "图库.TIL"},
      {"圖庫.TIL", ""},  // other letters are compared byte for byte
      {"AB.TXT", "Ab.txt"},
      {"ab.tx", ""},
      {"sub.dir", ""},          // folders are not files
      {"WAVE.WAV", "wave.wav"},  // the folder of the exact name is passed over
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const std::string want = *c.found ? folder + c.found : std::string();
    EXPECT_EQ(FindFileIgnoringCase(folder + c.asked), want);
  }
  // If the folder in the path does not exist, the result is empty.
  EXPECT_EQ(FindFileIgnoringCase(folder + "missing/A.TXT"), "");
}

TEST_F(LibraryGlobals, ProgramFolderHoldsTheRunningProgram) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(folder.back(), '/');
  // program_invocation_short_name comes from glibc's errno.h. It is checked to be a file in the
  // returned folder.
  EXPECT_TRUE(fs::exists(folder + program_invocation_short_name));
  // Init without an argument uses the program's own folder.
  uMyTile::Init();
  EXPECT_EQ(AppPath, folder);
}

}  // namespace
