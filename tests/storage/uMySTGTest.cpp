// The tile library's stream, listing, deletion and copy routines.
#include "tilelib/uMySTG.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>

#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "platform/storage/FileIo.h"
#include "platform/text/Text.h"
#include "tests/storage/StoreFixture.h"

using storetest::Pattern;
using storetest::ReadAll;
using storetest::ScratchDir;

namespace {

// A tree view that records what the listing routines do to it.
class FakeTree : public ITreeView {
 public:
  // One recorded node. The Node handles the listing routines get are N pointers, cast back in
  // every override, so a handle must come from this tree.
  struct N {
    std::string text;
    intptr_t data = 0;
    int image = -1;
    bool expanded = false;
    N* parent = nullptr;
    std::vector<N*> kids;
  };
  // Destroys every node that nodes_ owns, so any N pointer a test still holds becomes invalid.
  void Clear() override { nodes_.clear(); roots.clear(); }
  // A root keeps data 0 and image -1 until told otherwise, and is appended to roots in call order.
  Node AddRoot(const std::string& text) override {
    nodes_.push_back(std::make_unique<N>());
    nodes_.back()->text = text;
    roots.push_back(nodes_.back().get());
    return nodes_.back().get();
  }
  // The parent is cast straight back to N and gets the new node appended to its kids, so each
  // listing call adds nodes and never replaces them.
  Node AddChild(Node parent, const std::string& text, intptr_t data) override {
    nodes_.push_back(std::make_unique<N>());
    nodes_.back()->text = text;
    nodes_.back()->data = data;
    N* n = nodes_.back().get();
    n->parent = static_cast<N*>(parent);
    n->parent->kids.push_back(n);
    return n;
  }
  // Images and expansion are only recorded, so tests can check which icon each level got and
  // whether a node was opened.
  void SetImageIndex(Node node, int index) override { static_cast<N*>(node)->image = index; }
  void Expand(Node node) override { static_cast<N*>(node)->expanded = true; }
  std::string Text(Node node) const override { return static_cast<N*>(node)->text; }
  Node Parent(Node node) const override { return static_cast<N*>(node)->parent; }

  // "text/data/image" of each child.
  static std::vector<std::string> Kids(const N* n) {
    std::vector<std::string> out;
    // For example, a category node with data 1 and image 1 named 草地 gives "草地/1/1".
    for (N* k : n->kids) out.push_back(k->text + "/" + std::to_string(k->data) + "/" + std::to_string(k->image));
    return out;
  }
  std::vector<N*> roots;

 private:
  // Owns every node. Each node sits behind its own unique_ptr, so its address stays fixed while
  // the vector grows, and the raw pointers in roots, kids and parent stay valid until Clear.
  std::vector<std::unique_ptr<N>> nodes_;
};

using Strings = std::vector<std::string>;

// A stream as "path(size,checksum)".
std::string Line(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The sum is sum*31+b, wrapping at 2^32. For example {1} gives "0000(1,1)", three zero bytes
  // give "(3,0)", and {0x61,0x62} gives 97, then 97*31+98 = 3105, so "0001(2,3105)".
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum = sum * 31 + b;
  return path + "(" + std::to_string(bytes.size()) + "," + std::to_string(sum) + ")";
}

// The elements of a library as lines, read through the store.
void Dump(storage::Storage& s, const std::string& prefix, Strings* out) {
  // An ASSERT here returns only from this call of Dump. Outer calls go on and the test is still
  // marked failed.
  std::vector<storage::ElementInfo> items;
  ASSERT_TRUE(s.EnumElements(&items));
  for (auto& i : items) {
    // Names are turned from UTF-16 into UTF-8 so they compare equal to the tests' string literals,
    // Chinese ones included.
    std::string name = prefix + text::Utf16ToUtf8(i.name);
    if (i.type == storage::ElementType::Storage) {
      storage::Storage sub;
      ASSERT_TRUE(s.OpenStorage(i.name, storage::kRead, &sub));
      // A storage's own line comes before its contents, so the list is pre-order in the store's
      // enumeration order.
      out->push_back(name + "/");
      Dump(sub, name + "/", out);
    } else {
      storage::Stream st;
      uint64_t size = 0;
      // The stream's size is taken first so the read can fetch it whole in one call.
      ASSERT_TRUE(s.OpenStream(i.name, storage::kRead, &st) && st.Stat(&size));
      std::vector<uint8_t> bytes(size);
      size_t got;
      ASSERT_TRUE(st.Read(bytes.data(), bytes.size(), &got));
      out->push_back(Line(name, bytes));
    }
  }
}

// If the library does not open, a non-fatal failure is recorded and the empty list makes the
// caller's comparison fail as well.
Strings Contents(const std::string& file) {
  Strings out;
  auto f = storage::CompoundFile::Open(file, storage::kRead);
  EXPECT_TRUE(f) << file;
  if (!f) return out;
  storage::Storage root = f->Root();
  Dump(root, "", &out);
  return out;
}

// Writes stream s into group b of category a. The byte count is narrowed to int32_t, and
// newStorage is passed on unchanged.
bool Put2(const std::string& f, const std::string& a, const std::string& b, const std::string& s,
          const std::vector<uint8_t>& d, bool newStorage = false) {
  return StgWriteStream2(f, a, b, s, d.data(), static_cast<int32_t>(d.size()), newStorage);
}

// Each test gets a fresh scratch folder, which is removed after the test. The library's name mixes
// non-ASCII characters with an upper-case extension.
class StgRoutines : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string lib = dir / "图库.TIL";
};

// Asking for sizes or reads in a library that does not exist yet returns 0 and must not create the
// file.
TEST_F(StgRoutines, AWriteCreatesTheLibraryWithExactlyItsPath) {
  EXPECT_EQ(StgStreamSize(lib, "a", "b"), 0);
  EXPECT_EQ(StgStreamSize2(lib, "a", "b", "c"), 0);
  std::vector<uint8_t> buf(10);
  EXPECT_EQ(StgReadStream2(lib, "a", "b", "c", buf.data(), 10), 0);
  EXPECT_FALSE(std::filesystem::exists(lib));
  ASSERT_TRUE(Put2(lib, "草地", "g1", "0000", Pattern(3131, 1)));
  ASSERT_TRUE(StgWriteStream(lib, "cat", "0102", Pattern(5, 2).data(), 5, false));
  // Shorter names come first.
  EXPECT_EQ(Contents(lib), (Strings{"草地/", "草地/g1/", Line("草地/g1/0000", Pattern(3131, 1)),
                                    "cat/", Line("cat/0102", Pattern(5, 2))}));
}

// With twoDeep, newStorage re-creates only group g, so its old 0000 is lost while h and x stay. On
// the category level it empties all of c, leaving only the new flat 0001. Without newStorage the
// flat 0001 joins c and lists after g, h and x, because longer names sort later.
TEST_F(StgRoutines, WritesReplaceStreamsAndNewStorageEmptiesOnlyItsStorage) {
  // ab is "0001(2,3105)". big is the 4000-byte tile that only the kept-category case still holds.
  const std::string ab = Line("0001", {0x61, 0x62}), big = Line("c/g/0001", Pattern(4000, 1));
  struct Case {
    const char* name;
    bool twoDeep, newStorage;
    Strings after;
  } cases[] = {
      {"group re-created", true, true, {"c/", "c/g/", "c/g/" + ab, "c/h/", "c/h/0000(3,0)", "c/x(1,0)"}},
      {"group kept", true, false,
       {"c/", "c/g/", "c/g/0000(3,0)", "c/g/" + ab, "c/h/", "c/h/0000(3,0)", "c/x(1,0)"}},
      {"category re-created", false, true, {"c/", "c/" + ab}},
      {"category kept", false, false,
       {"c/", "c/g/", "c/g/0000(3,0)", big, "c/h/", "c/h/0000(3,0)", "c/x(1,0)", "c/" + ab}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same four elements: two tiles in g, one in h, and the flat stream
    // x.
    std::filesystem::remove(lib);
    ASSERT_TRUE(Put2(lib, "c", "g", "0000", std::vector<uint8_t>(3, 0)));
    ASSERT_TRUE(Put2(lib, "c", "g", "0001", Pattern(4000, 1)));
    ASSERT_TRUE(Put2(lib, "c", "h", "0000", std::vector<uint8_t>(3, 0)));
    // "\0" is one zero byte, hence "c/x(1,0)".
    ASSERT_TRUE(StgWriteStream(lib, "c", "x", "\0", 1, false));
    const std::vector<uint8_t> fewer = {0x61, 0x62};
    ASSERT_TRUE(c.twoDeep ? Put2(lib, "c", "g", "0001", fewer, c.newStorage)
                          : StgWriteStream(lib, "c", "0001", fewer.data(), 2, c.newStorage));
    EXPECT_EQ(Contents(lib), c.after);
  }
}

// Each 砖 is one UTF-16 unit but three UTF-8 bytes, so han31 (93 bytes) must pass. This shows the
// limit counts UTF-16 units of the stored name, not bytes of the argument.
TEST_F(StgRoutines, NamesOf31UnitsAreStoredAnd32Fail) {
  const std::string ascii31(31, 'n'), ascii32(32, 'n');
  std::string han31, han32;
  for (int i = 0; i < 31; ++i) han31 += "砖";
  han32 = han31 + "砖";
  const std::vector<uint8_t> d = {1, 2, 3};
  struct Case {
    std::string a, b, s;
    bool ok;
  } cases[] = {
      {ascii31, "g", "s", true}, {"c", han31, "s", true}, {"c", "g", han31, true},
      {ascii32, "g", "s", false}, {"c", han32, "s", false}, {"c", "g", ascii32, false},
      {"", "g", "s", false}, {"c", "", "s", false}, {"c", "g", "", false},
      {"a:b", "g", "s", false}, {"c", "a!", "s", false}, {"c", "g", "a/b", false},
  };
  // The failing cases are empty names and names holding ':', '!' or '/'.
  for (const auto& c : cases) {
    EXPECT_EQ(Put2(lib, c.a, c.b, c.s, d), c.ok) << c.a << "|" << c.b << "|" << c.s;
    // A refused write must leave nothing behind, so its size reads 0, while stored ones read their
    // 3 bytes.
    EXPECT_EQ(StgStreamSize2(lib, c.a, c.b, c.s), c.ok ? 3 : 0);
  }
}

// The second write, spelled differently, replaces the first tile. Size 50 shows it won, and three
// listed lines show no second category, group or stream was added.
TEST_F(StgRoutines, NamesDifferingInCaseReachTheSameStream) {
  ASSERT_TRUE(Put2(lib, "Grass", "Green", "Tile", Pattern(100, 1)));
  ASSERT_TRUE(Put2(lib, "GRASS", "green", "TILE", Pattern(50, 2)));
  EXPECT_EQ(StgStreamSize2(lib, "grass", "GREEN", "tile"), 50);
  EXPECT_EQ(Contents(lib).size(), 3u) << "one category, one group, one stream";
}

// Each size or read that finds no stream at the end of its path (a storage, an empty or missing
// stream, a stream standing in for a storage) returns 0.
TEST_F(StgRoutines, SizesAndReadsOfWhatIsNotATile) {
  ASSERT_TRUE(Put2(lib, "c", "g", "s", Pattern(700, 1)));
  ASSERT_TRUE(Put2(lib, "c", "g", "empty", {}));
  ASSERT_TRUE(StgWriteStream(lib, "c", "flat", Pattern(9, 1).data(), 9, false));
  std::vector<uint8_t> buf(800, 0xEE);
  EXPECT_EQ(StgStreamSize(lib, "c", "g"), 0);          // a storage, not a stream
  EXPECT_EQ(StgStreamSize2(lib, "c", "g", "empty"), 0);
  EXPECT_EQ(StgStreamSize2(lib, "c", "g", "none"), 0);
  EXPECT_EQ(StgStreamSize2(lib, "c", "flat", "s"), 0);  // a stream where a storage must be
  EXPECT_EQ(StgReadStream(lib, "c", "g", buf.data(), 800), 0);
  EXPECT_EQ(StgStreamSize(lib, "c", "flat"), 9);
  EXPECT_EQ(StgReadStream(lib, "c", "flat", buf.data(), 800), 9);
  EXPECT_EQ(StgReadStream2(lib, "c", "g", "s", buf.data(), 800), 700);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 700), Pattern(700, 1));
  // The 0xEE just past the tile shows that a read writes only the stream's length.
  EXPECT_EQ(buf[700], 0xEE);
  // A buffer smaller than the stream (the stream grew since its size was asked) is not overrun.
  std::fill(buf.begin(), buf.end(), 0xEE);
  EXPECT_EQ(StgReadStream2(lib, "c", "g", "s", buf.data(), 100), 100);
  EXPECT_EQ(buf[100], 0xEE);
  // A negative buffer length reads nothing, and a negative byte count is refused as a write.
  EXPECT_EQ(StgReadStream2(lib, "c", "g", "s", buf.data(), -1), 0);
  EXPECT_FALSE(StgWriteStream2(lib, "c", "g", "s", buf.data(), -5, false));
}

// 3000 bytes of 'q' are no compound file. Each write and delete must fail without rebuilding the
// file, and an empty file must stay empty.
TEST_F(StgRoutines, AFileThatIsNotALibraryIsNeverReplaced) {
  const std::vector<uint8_t> foreign(3000, 'q');
  storetest::WriteAll(lib, foreign);
  EXPECT_FALSE(Put2(lib, "c", "g", "s", {1}));
  EXPECT_FALSE(StgWriteStream(lib, "c", "s", "x", 1, true));
  EXPECT_FALSE(StgDeleteElement(lib, "c"));
  EXPECT_EQ(ReadAll(lib), foreign);
  storetest::WriteAll(lib, {});
  EXPECT_FALSE(Put2(lib, "c", "g", "s", {1}));
  EXPECT_TRUE(ReadAll(lib).empty());
}

// A library that may not be written opens read-only for every read, also the size routine that
// asks for read-write; every write still fails and no byte changes.
TEST_F(StgRoutines, AReadOnlyLibraryLoadsEveryTileAndTakesNoWrite) {
  ASSERT_TRUE(Put2(lib, "c", "g", "s", Pattern(30, 1)));
  ASSERT_TRUE(StgWriteStream(lib, "c", "flat", Pattern(20, 1).data(), 20, false));
  const std::string copy = dir / "copy.til";
  ASSERT_TRUE(StgCopyFile(lib, copy));
  // Both libraries are made read-only, so the copy onto copy.til below must fail as well.
  for (const std::string& f : {lib, copy}) ASSERT_EQ(chmod(f.c_str(), 0444), 0);
  const auto bytes = ReadAll(lib);
  std::vector<uint8_t> buf(64);
  EXPECT_EQ(StgStreamSize(lib, "c", "flat"), 20);
  EXPECT_EQ(StgReadStream(lib, "c", "flat", buf.data(), 64), 20);
  EXPECT_EQ(StgReadStream2(lib, "c", "g", "s", buf.data(), 64), 30);
  EXPECT_EQ(StgStreamSize2(lib, "c", "g", "s"), 30);
  EXPECT_EQ(StgStreamSize2(lib, "c", "g", "missing"), 0);
  EXPECT_FALSE(Put2(lib, "c", "g", "s", {1}));
  EXPECT_FALSE(StgWriteStream(lib, "c", "flat", "x", 1, false));
  EXPECT_FALSE(StgDeleteElement(lib, "c"));
  EXPECT_FALSE(StgDeleteElement2(lib, "c", "g"));
  EXPECT_FALSE(StgCopyFile(lib, copy));
  FakeTree tree;
  EXPECT_TRUE(StgLoadRootNodes(lib, "root", tree));
  // None of the calls above may change a byte of the read-only library, and the refused copy
  // leaves the destination's contents as they were.
  EXPECT_EQ(ReadAll(lib), bytes);
  EXPECT_EQ(Contents(copy), Contents(lib));
}

TEST_F(StgRoutines, ListingFillsTheTreeByLevel) {
  FakeTree tree;
  // For a missing library the routine returns false but still adds one root with image 1. It
  // leaves the root closed and creates no file.
  EXPECT_FALSE(StgLoadRootNodes(lib, "Marvolet地图库", tree));
  ASSERT_EQ(tree.roots.size(), 1u);
  EXPECT_FALSE(tree.roots[0]->expanded);
  EXPECT_EQ(tree.roots[0]->image, 1);
  EXPECT_FALSE(std::filesystem::exists(lib));

  {
    // A library whose root holds only a stream. The stream is not listed, and the root is expanded
    // with no children.
    auto f = storage::CompoundFile::Open(lib, storage::kCreate);
    storage::Storage root = f->Root(), s;
    storage::Stream st;
    ASSERT_TRUE(root.CreateStream(u"rootstream", &st));
  }
  EXPECT_TRUE(StgLoadRootNodes(lib, "Marvolet地图库", tree));
  EXPECT_TRUE(tree.roots[0]->expanded);
  EXPECT_TRUE(tree.roots[0]->kids.empty());

  ASSERT_TRUE(Put2(lib, "草地", "g1", "0001", {1}));
  ASSERT_TRUE(Put2(lib, "草地", "g1", "0000", {1}));
  // The flat stream in the category and the storage deeper inside the group are set up to check
  // that neither shows in the listings below.
  ASSERT_TRUE(StgWriteStream(lib, "草地", "flat", "x", 1, false));
  {
    auto f = storage::CompoundFile::Open(lib, storage::kReadWrite);
    storage::Storage root = f->Root(), c, g, deeper;
    ASSERT_TRUE(root.OpenStorage(u"草地", storage::kReadWrite, &c));
    ASSERT_TRUE(c.OpenStorage(u"g1", storage::kReadWrite, &g));
    ASSERT_TRUE(g.CreateStorage(u"deeper", &deeper));
  }
  ASSERT_TRUE(StgLoadRootNodes(lib, "Marvolet地图库", tree));
  FakeTree::N* root = tree.roots[0];
  // Only the category is listed, with data 1 and image 1.
  EXPECT_EQ(FakeTree::Kids(root), Strings{"草地/1/1"});
  // The root's caption names no storage.
  EXPECT_FALSE(StgLoadChildNodes(lib, tree, root, true));
  FakeTree::N* cat = root->kids[0];
  // Only g1 is listed under the category. The flat stream beside it is left out.
  ASSERT_TRUE(StgLoadChildNodes(lib, tree, cat, true));
  EXPECT_EQ(FakeTree::Kids(cat), Strings{"g1/1/1"});
  EXPECT_FALSE(cat->expanded);
  FakeTree::N* group = cat->kids[0];
  // Streams are listed with data 0 and image 2, sorted 0000 before 0001 although 0001 was written
  // first. The storage "deeper" is left out.
  ASSERT_TRUE(StgLoadChildNodes2(lib, tree, group, false));
  EXPECT_EQ(FakeTree::Kids(group), (Strings{"0000/0/2", "0001/0/2"}));
  ASSERT_TRUE(StgLoadChildNodes2(lib, tree, group, false));  // listed twice: appended twice
  EXPECT_EQ(FakeTree::Kids(group), (Strings{"0000/0/2", "0001/0/2", "0000/0/2", "0001/0/2"}));
  EXPECT_FALSE(StgLoadChildNodes2(lib, tree, root, false));  // no parent
  EXPECT_FALSE(StgLoadChildNodes2(lib, tree, group->kids[0], false));  // a stream
}

TEST_F(StgRoutines, DeletionRemovesWholeStoragesByCaseBlindName) {
  ASSERT_TRUE(Put2(lib, "Cat", "g1", "0000", Pattern(3131, 1)));
  ASSERT_TRUE(Put2(lib, "Cat", "g2", "0000", Pattern(5000, 1)));
  ASSERT_TRUE(Put2(lib, "Dog", "g1", "0000", {1}));
  // Names that match nothing at either level make the delete fail.
  EXPECT_FALSE(StgDeleteElement(lib, "none"));
  EXPECT_FALSE(StgDeleteElement2(lib, "none", "g1"));
  EXPECT_FALSE(StgDeleteElement2(lib, "cat", "none"));
  // Upper-case names still find Cat and g1, and only that group goes. Cat's g2 and the whole Dog
  // category stay.
  EXPECT_TRUE(StgDeleteElement2(lib, "CAT", "G1"));
  EXPECT_EQ(Contents(lib), (Strings{"Cat/", "Cat/g2/", Line("Cat/g2/0000", Pattern(5000, 1)), "Dog/",
                                    "Dog/g1/", "Dog/g1/0000(1,1)"}));
  EXPECT_TRUE(StgDeleteElement(lib, "cAT"));
  EXPECT_EQ(Contents(lib), (Strings{"Dog/", "Dog/g1/", "Dog/g1/0000(1,1)"}));
  const std::string missing = dir / "missing.til";
  // Deleting in a library that does not exist fails and must not create one.
  EXPECT_FALSE(StgDeleteElement(missing, "Dog"));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(StgRoutines, CopyReplacesItsDestinationButNeverTheSourceItself) {
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(Put2(lib, "c" + std::to_string(i % 2), "g", "00" + std::to_string(i), Pattern(1000 * i, i)));
  const auto source = ReadAll(lib);
  const std::string dest = dir / "dest.til";
  ASSERT_TRUE(Put2(dest, "old", "old", "old", {1}));
  // The destination's old tile is gone afterwards, so the copy replaces the library rather than
  // merging into it.
  ASSERT_TRUE(StgCopyFile(lib, dest));
  EXPECT_EQ(Contents(dest), Contents(lib));
  storetest::WriteAll(dest, std::vector<uint8_t>(10, 'z'));  // any file at the destination
  ASSERT_TRUE(StgCopyFile(lib, dest));
  EXPECT_EQ(Contents(dest), Contents(lib));

  // A hard link, a symlink and a "./" path each name the source file. Each copy onto them must be
  // refused, and the source bytes must stay unchanged.
  ASSERT_EQ(link(lib.c_str(), (dir / "hard.til").c_str()), 0);
  ASSERT_EQ(symlink(lib.c_str(), (dir / "soft.til").c_str()), 0);
  for (const std::string& same : {std::string(lib), dir / "hard.til", dir / "soft.til", dir / "./图库.TIL"})
    EXPECT_FALSE(StgCopyFile(lib, same)) << same;
  EXPECT_EQ(ReadAll(lib), source);

  const std::string nowhere = dir / "nope.til";
  // A missing source fails and leaves no destination behind. A destination in a missing folder
  // fails too.
  EXPECT_FALSE(StgCopyFile(nowhere, dest + "2"));
  EXPECT_FALSE(std::filesystem::exists(dest + "2"));
  EXPECT_FALSE(StgCopyFile(lib, dir / "no/such/folder.til"));
}

TEST_F(StgRoutines, HundredResavesOfAGroupDoNotGrowTheLibrary) {
  // 14,400 changes: their flushes to the disk would only slow this down.
  storage::SetFlushes(false);
  // One save writes 48 tiles named "0000" to "0507" (t/8 then t%8). The first passes newStorage,
  // so each round re-creates the whole group and frees the last round's space.
  auto save = [&](int round) {
    for (int t = 0; t < 48; ++t) {
      char name[8];
      snprintf(name, sizeof name, "%02d%02d", t / 8, t % 8);
      ASSERT_TRUE(Put2(lib, "cat", "group", name, Pattern(3131, t + round), t == 0));
    }
  };
  ASSERT_TRUE(Put2(lib, "cat", "other", "0000", Pattern(6000, 1)));
  save(0);
  // The size after the first save is the limit. Each of the 100 later rounds must reuse the space
  // it frees.
  const auto size = std::filesystem::file_size(lib);
  for (int round = 1; round <= 100; ++round) save(round);
  EXPECT_LE(std::filesystem::file_size(lib), size);
  // The buffer is larger than the tile, so the read returns the tile's own length, 3131.
  std::vector<uint8_t> buf(3135);
  EXPECT_EQ(StgReadStream2(lib, "cat", "group", "0507", buf.data(), 3135), 3131);
  buf.resize(3131);
  // Tile 0507 is t = 47, last written in round 100, so its seed is 47+100 = 147.
  EXPECT_EQ(buf, Pattern(3131, 147));
  EXPECT_EQ(StgStreamSize2(lib, "cat", "other", "0000"), 6000);
  storage::SetFlushes(true);
}

// While another process holds the library open, every routine fails at once; after it lets go,
// the same calls succeed.
TEST_F(StgRoutines, AnotherProcessHoldingTheLibraryMakesEveryRoutineFail) {
  ASSERT_TRUE(Put2(lib, "c", "g", "s", Pattern(40, 1)));
  ASSERT_TRUE(StgWriteStream(lib, "c", "flat", "x", 1, false));
  const std::string dest = dir / "dest.til";
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  // The child opens the library read-only and holds it. It reports 'y' or 'n' through the pipe,
  // then waits for one byte before exiting, and exiting lets the file go.
  pid_t pid = fork();
  if (pid == 0) {
    auto held = storage::CompoundFile::Open(lib, storage::kRead);
    char c = held ? 'y' : 'n';
    (void)!write(toParent[1], &c, 1);
    (void)!read(toChild[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  // The parent waits here until the child really holds the file.
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // Eleven calls in a fixed order: writes, sizes, reads, listings, copy, then the group delete
  // before the category delete.
  auto everyRoutine = [&]() {
    std::vector<uint8_t> buf(64);
    FakeTree tree;
    Strings got;
    auto mark = [&](bool ok) { got.push_back(ok ? "ok" : "fail"); };
    mark(StgWriteStream(lib, "c", "flat2", "y", 1, false));
    mark(Put2(lib, "c", "g", "t", {1}));
    mark(StgStreamSize(lib, "c", "flat") == 1);
    mark(StgStreamSize2(lib, "c", "g", "s") == 40);
    mark(StgReadStream(lib, "c", "flat", buf.data(), 64) == 1);
    mark(StgReadStream2(lib, "c", "g", "s", buf.data(), 64) == 40);
    mark(StgLoadRootNodes(lib, "root", tree) && tree.roots[0]->kids.size() == 1);
    // If the root listing gave no category, the root itself is passed, and that call returns
    // false.
    mark(StgLoadChildNodes(lib, tree, tree.roots[0]->kids.empty() ? tree.roots[0] : tree.roots[0]->kids[0], true));
    mark(StgCopyFile(lib, dest));
    mark(StgDeleteElement2(lib, "c", "g"));
    mark(StgDeleteElement(lib, "c"));
    return got;
  };
  // Every call fails while the file is held, the read-only ones included.
  EXPECT_EQ(everyRoutine(), Strings(11, "fail"));
  (void)!write(toChild[1], "x", 1);
  int status;
  // Waiting for the child's exit makes sure its hold is gone before the retry.
  waitpid(pid, &status, 0);
  EXPECT_EQ(everyRoutine(), Strings(11, "ok"));
}

// Every write routine says why it failed, for the callers that tell the user.
TEST_F(StgRoutines, WriteRoutinesKeepWhyTheyFailed) {
  ASSERT_TRUE(Put2(lib, "c", "g", "s", Pattern(40, 1)));
  // The journal lies beside the library, named with a leading dot and "-journal" after the
  // library's file name.
  const std::string journal = dir / ".图库.TIL-journal";
  // 243 'n's plus ".TIL" make 247 characters. The journal's name would be 256, one more than the
  // 255 bytes common Linux file systems allow in a name.
  const std::string longLib = dir / (std::string(247 - 4, 'n') + ".TIL");
  struct Case {
    const char* what;
    std::function<void()> arrange, undo;
    StgWriteFault fault;
  };
  // Each case sets up one obstacle and removes it afterwards. A FIFO or a folder at the journal's
  // name blocks each write.
  const std::vector<Case> cases = {
      {"a free library", [] {}, [] {}, StgWriteFault::None},
      {"a read-only library", [&] { chmod(lib.c_str(), 0444); }, [&] { chmod(lib.c_str(), 0644); },
       StgWriteFault::ReadOnly},
      {"a FIFO at the journal's name",
       [&] { unlink(journal.c_str()); mkfifo(journal.c_str(), 0600); },
       [&] { unlink(journal.c_str()); }, StgWriteFault::JournalBlocked},
      {"a folder at the journal's name",
       [&] { unlink(journal.c_str()); mkdir(journal.c_str(), 0700); },
       [&] { rmdir(journal.c_str()); }, StgWriteFault::JournalBlocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const bool ok = c.fault == StgWriteFault::None;
    EXPECT_EQ(Put2(lib, "c", "g", "t", {1}), ok);
    EXPECT_EQ(StgLastWriteFault(), c.fault);
    EXPECT_EQ(StgWriteStream(lib, "c", "flat", "x", 1, false), ok);
    EXPECT_EQ(StgLastWriteFault(), c.fault);
    {
      // Held writes may fail only at the commit.
      StgWriteScope scope(lib);
      (void)Put2(lib, "c", "h", "u", {2});
      EXPECT_EQ(scope.Commit(), ok);
    }
    EXPECT_EQ(StgLastWriteFault(), c.fault);
    // When writes succeed, the flat stream is deleted rather than g, so c/g/s stays for the
    // long-name checks below.
    EXPECT_EQ(StgDeleteElement2(lib, "c", ok ? "flat" : "g"), ok);
    EXPECT_EQ(StgLastWriteFault(), c.fault);
    // The obstacle is removed before the next case.
    c.undo();
  }
  // A name that leaves no room for the journal's: the library reads, every change says why.
  ASSERT_TRUE(StgCopyFile(lib, dir / "short.til"));
  ASSERT_EQ(rename((dir / "short.til").c_str(), longLib.c_str()), 0);
  // Reads do not need the journal, so they still work.
  EXPECT_EQ(StgStreamSize2(longLib, "c", "g", "s"), 40);
  EXPECT_FALSE(Put2(longLib, "c", "g", "v", {3}));
  EXPECT_EQ(StgLastWriteFault(), StgWriteFault::NameTooLong);
  EXPECT_FALSE(StgDeleteElement(longLib, "c"));
  EXPECT_EQ(StgLastWriteFault(), StgWriteFault::NameTooLong);
  // A refused name is another failure; the next success clears the reason.
  EXPECT_FALSE(Put2(lib, "c", "g", "bad:name", {4}));
  EXPECT_EQ(StgLastWriteFault(), StgWriteFault::Other);
  EXPECT_TRUE(Put2(lib, "c", "g", "w", {5}));
  EXPECT_EQ(StgLastWriteFault(), StgWriteFault::None);
}

// Bytes this process has read through read calls so far (0 where the kernel does not say).
uint64_t BytesRead() {
  // rchar counts every byte handed back by read calls, page-cache hits included, so it measures
  // what the store reads even when the disk is not touched.
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  // The file holds "key: value" pairs, read here a pair at a time until rchar.
  while (in >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// Saving a tile looks for free directory entries and mini sectors next to its group, not in
// the whole directory and mini table: re-saving a group near the end of a 20-group library
// reads less per tile than a quarter of one pass over both (a scan from the start reads
// nearly all of them).
TEST_F(StgRoutines, SavingAGroupDoesNotReadTheWholeDirectoryPerTile) {
  // Without this counter there is nothing to measure.
  if (BytesRead() == 0) GTEST_SKIP() << "no /proc/self/io";
  auto saveGroup = [&](int c, int round) {
    for (int t = 0; t < 48; ++t) {
      char name[8];
      snprintf(name, sizeof name, "%02d%02d", t / 8, t % 8);
      ASSERT_TRUE(Put2(lib, "c" + std::to_string(c), "g", name, Pattern(3131, t + round), t == 0));
    }
  };
  // Twenty categories, one group of 48 tiles each, build a directory and mini table large enough
  // to show a scan.
  for (int c = 0; c < 20; ++c) saveGroup(c, 0);
  storetest::Raw raw(ReadAll(lib));
  const uint64_t tables =
      512 * (raw.Chain(storetest::Get32(raw.b, 48)).size() + raw.Chain(storetest::Get32(raw.b, 60)).size());
  const uint64_t before = BytesRead();
  saveGroup(18, 1);
  // The average number of bytes read per tile while re-saving category 18, near the end of the
  // directory.
  const uint64_t perTile = (BytesRead() - before) / 48;
  EXPECT_LT(perTile, tables / 4) << "directory and mini table: " << tables << " bytes";
  std::vector<uint8_t> buf(3131);
  EXPECT_EQ(StgReadStream2(lib, "c18", "g", "0507", buf.data(), 3131), 3131);
  // Tile 0507 is t = 47 in round 1, so its seed is 48.
  EXPECT_EQ(buf, Pattern(3131, 48));
}

// A new library appears complete or not at all. One process creates fresh libraries, round
// after round; another looks at each path as fast as it can, both without the store (any
// program may look at the file) and through it (which locks the file). The looker must never
// see a file that is not a whole compound file, and every library must take later writes.
TEST_F(StgRoutines, ANewLibraryAppearsCompleteOrNotAtAll) {
  // The counters live in anonymous shared memory, so both processes see the same values after the
  // fork. A round of -1 means the writer has not started.
  struct Shared {
    std::atomic<int> round{-1}, seen{-1}, incomplete{0}, looks{0};
  };
  void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  Shared* shared = new (mem) Shared;
  constexpr int kRounds = 300;
  auto pathOf = [&](int round) { return dir / ("r" + std::to_string(round) + ".til"); };
  pid_t pid = fork();
  if (pid == 0) {
    // The looker follows the writer's round. It reports each round as seen, then keeps looking at
    // that round's path until the round moves on.
    for (int round; (round = shared->round.load()) < kRounds;) {
      if (round < 0) continue;
      shared->seen.store(round);
      const std::string path = pathOf(round);
      for (int i = 0; shared->round.load() == round; ++i) {
        // Every fourth look goes through the store, which locks the file while the writer may be
        // creating it.
        if (i % 4 == 3) {
          StgStreamSize2(path, "c", "g", "s");
          continue;
        }
        int fd = open(path.c_str(), O_RDONLY);
        // A path that does not exist yet is no fault and is not counted as a look.
        if (fd < 0) continue;
        shared->looks.fetch_add(1);
        uint8_t head[8] = {};
        struct stat st;
        const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        // A file that is visible but has less than 1536 bytes (three 512-byte sectors) or the
        // wrong 8-byte signature counts as incomplete.
        if (fstat(fd, &st) != 0 || st.st_size < 1536 || pread(fd, head, 8, 0) != 8 ||
            memcmp(head, signature, 8) != 0)
          shared->incomplete.fetch_add(1);
        close(fd);
      }
    }
    _exit(0);
  }
  const std::vector<uint8_t> tile = Pattern(3131, 5);
  int written = 0;
  // The writer waits until the looker is watching the new path before creating it, so each
  // creation overlaps the looks.
  for (int round = 0; round < kRounds; ++round) {
    shared->round.store(round);
    while (shared->seen.load() != round) sched_yield();
    // The looker's locked opens may make this first write fail; it must never break the file.
    if (Put2(pathOf(round), "c", "g", "s", tile)) ++written;
  }
  // kRounds ends the looker's loop.
  shared->round.store(kRounds);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(shared->incomplete.load(), 0) << "of " << shared->looks.load() << " looks";
  EXPECT_GT(written, 0);
  // Every library, including those whose first write failed, must now take a write and read back
  // 3131 bytes.
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(Put2(pathOf(round), "c", "g", "t", tile)) << round;
    ASSERT_EQ(StgStreamSize2(pathOf(round), "c", "g", "t"), 3131) << round;
  }
  // Nothing but the libraries and their (empty) journals is left in the folder.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    // A journal name is more than 9 characters, starting with '.' and ending in "-journal".
    // substr(1, size-9) drops both, so ".r7.til-journal" must have "r7.til" beside it.
    if (name.size() > 9 && name.front() == '.' && name.substr(name.size() - 8) == "-journal") {
      EXPECT_TRUE(std::filesystem::exists(dir / name.substr(1, name.size() - 9))) << name;
      continue;
    }
    // Anything else must be a .til library, exactly one per round.
    EXPECT_EQ(e.path().extension(), ".til") << e.path();
    ++files;
  }
  EXPECT_EQ(files, kRounds);
  munmap(mem, sizeof(Shared));
}

// A load that starts after another process's write has returned sees that write. The writer
// changes tiles in place (same size, new bytes) round after round at full speed and tells the
// reader each time; many rounds fall within one tick of the file system's clock, so the
// library's size and times often stay the same from one round to the next.
TEST_F(StgRoutines, ALoadAfterAnotherProcesssWriteSeesThatWrite) {
  constexpr int kRounds = 10000, kTiles = 8, kSize = 200;
  storage::SetFlushes(false);  // what is tested is what another process sees, not the disk
  // Tiles are named "0010" to "0017".
  auto tileName = [](int t) { return "00" + std::to_string(10 + t); };
  // The round number overwrites the first four bytes, so each round gives a tile the same size but
  // new bytes. -1 marks the starting tiles.
  auto bytesOf = [](int round, int t) {
    std::vector<uint8_t> b = Pattern(kSize, static_cast<uint8_t>(t));
    std::memcpy(b.data(), &round, sizeof round);
    return b;
  };
  for (int t = 0; t < kTiles; ++t) ASSERT_TRUE(Put2(lib, "c", "g", tileName(t), bytesOf(-1, t), t == 0));
  int toReader[2], toWriter[2];
  ASSERT_EQ(pipe(toReader), 0);
  ASSERT_EQ(pipe(toWriter), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int wrong = 0;
    std::vector<uint8_t> buf(kSize + 4);
    // The reader loads only when told a round, until it gets kRounds or the pipe ends. It loads
    // the tile written that round and sends back its running count of wrong loads.
    for (int round; read(toReader[0], &round, sizeof round) == sizeof round && round < kRounds;) {
      const int t = round % kTiles;
      const int32_t size = StgStreamSize2(lib, "c", "g", tileName(t));
      // A size other than 200 counts as wrong without a read. The 204-byte buffer lets a longer
      // tile show up in got.
      const int32_t got = size == kSize ? StgReadStream2(lib, "c", "g", tileName(t), buf.data(), kSize + 4) : 0;
      if (got != kSize || !std::equal(buf.begin(), buf.begin() + kSize, bytesOf(round, t).begin())) ++wrong;
      (void)!write(toWriter[1], &wrong, sizeof wrong);
    }
    _exit(0);
  }
  int wrong = 0, failedWrites = 0;
  // The writer waits for the reader's answer each round, so each load starts after that round's
  // write returned and before the next write. wrong ends as the reader's final count.
  for (int round = 0; round < kRounds; ++round) {
    const int t = round % kTiles;
    if (!Put2(lib, "c", "g", tileName(t), bytesOf(round, t))) ++failedWrites;
    ASSERT_EQ(write(toReader[1], &round, sizeof round), static_cast<ssize_t>(sizeof round));
    ASSERT_EQ(read(toWriter[0], &wrong, sizeof wrong), static_cast<ssize_t>(sizeof wrong));
  }
  // kRounds tells the reader to stop.
  const int stop = kRounds;
  (void)!write(toReader[1], &stop, sizeof stop);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failedWrites, 0);
  EXPECT_EQ(wrong, 0) << "loads that missed the write before them, of " << kRounds;
  storage::SetFlushes(true);
}

}  // namespace
