// A group save, and a cut with a tile that cannot be written, interrupted by the death of the
// process just before each of its writes in turn: the next open finds the group wholly as it
// was or wholly as saved, every other element byte for byte as it was, and the save done again
// succeeds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/storage/CompoundFile.h"
#include "platform/storage/FileIo.h"
#include "platform/text/Text.h"
#include "tests/support/TempFolder.h"
#include "tilelib/uMySTG.h"
#include "tilelib/uMyTile.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void PutFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What a library holds: every storage ("a/b/") and stream ("a/b/c", with its bytes).
using Contents = std::map<std::string, std::vector<uint8_t>>;

bool Collect(storage::Storage& at, const std::string& path, Contents* out) {
  std::vector<storage::ElementInfo> elements;
  if (!at.EnumElements(&elements)) return false;
  for (const storage::ElementInfo& e : elements) {
    const std::string name = path + text::Utf16ToUtf8(e.name);
    if (e.type == storage::ElementType::Storage) {
      storage::Storage inner;
      (*out)[name + "/"];
      if (!at.OpenStorage(e.name, storage::kRead, &inner) || !Collect(inner, name + "/", out)) return false;
      continue;
    }
    storage::Stream stream;
    uint64_t size = 0;
    size_t got = 0;
    if (!at.OpenStream(e.name, storage::kRead, &stream) || !stream.Stat(&size)) return false;
    std::vector<uint8_t>& bytes = (*out)[name];
    bytes.resize(size);
    if (!stream.Read(bytes.data(), bytes.size(), &got) || got != size) return false;
  }
  return true;
}

std::optional<Contents> Open(const std::string& lib) {
  auto file = storage::CompoundFile::Open(lib, storage::kRead);
  if (!file) return std::nullopt;
  Contents c;
  storage::Storage root = file->Root();
  if (!Collect(root, "", &c)) return std::nullopt;
  return c;
}

std::string StreamName(int i) {
  char name[24];
  std::snprintf(name, sizeof name, "%02d%02d", i / 8, i % 8);
  return name;
}

// n tiles of a group; seed makes each save's pictures, attributes and lives its own.
void MakeGroup(TTiles& group, const std::string& category, const std::string& name, int n, int seed) {
  group.Clear();
  for (int i = 0; i < n; ++i) {
    group.Add();
    TTile* t = group.GetTile(i);
    t->Bitmap = image::Dib::Create(32, 32, (seed + i) % 3 == 0 ? 8 : 32);
    for (int p = 0; p < 32; ++p) t->Bitmap.SetPixelRGB(p, (seed + i) % 32, 0x010203u * uint32_t(seed + i + p));
    t->Attributes = uint8_t((seed + i) & 3);
    t->Life = seed * 1000 + i;
    t->Path = category + "\\" + name + "\\" + StreamName(i);
  }
}

// The contents after writing the given tiles into category/group, the first re-creating it.
Contents Written(Contents c, const std::string& category, const std::string& group, const TTiles& tiles) {
  const std::string prefix = category + "/" + group + "/";
  for (auto it = c.lower_bound(prefix); it != c.end() && it->first.rfind(prefix, 0) == 0;) it = c.erase(it);
  c[category + "/"];
  c[prefix];
  for (int i = 0; i < tiles.Count(); ++i) {
    const TTile* t = tiles.GetTile(i);
    const size_t slash = t->Path.rfind('\\');
    const std::string stream = t->Path.substr(slash + 1);
    if (StgValidName(stream)) c[prefix + stream] = t->Record();
  }
  return c;
}

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  *status = p ? pclose(p) : -1;
  return out;
}

int gWrites = 0, gDieAt = 0;
void CountWrite() {
  if (++gWrites == gDieAt) _exit(42);
}

// Runs the save in a child that dies just before its k-th write. 42: it died; 0: it ran
// through and succeeded; anything else: it failed.
int SaveDyingAt(const std::function<bool()>& save, int k) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    gDieAt = k;
    storage::SetWriteHook(CountWrite);
    _exit(save() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class GroupSaveCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    uMyTile::Init(dir_.Path());
    uMyTile::SetBeep([] {});
    // A process that dies leaves its writes to the kernel; flushes guard against power cuts.
    storage::SetFlushes(false);
  }
  void TearDown() override {
    // olefile, strict, reads every distinct library a crash and the next open left.
    int st = -1;
    Shell("/usr/bin/python3 -c 'import olefile' 2>/dev/null", &st);
    if (st == 0 && !kept_.empty()) {
      const std::string out = Shell(
          "/usr/bin/python3 -c \"import sys, olefile\n"
          "for f in sys.argv[1:]:\n"
          "    ole = olefile.OleFileIO(f, raise_defects=olefile.DEFECT_INCORRECT)\n"
          "    for p in ole.listdir(): ole.openstream(p).read()\n"
          "print(len(sys.argv) - 1)\" '" + keptFolder_.string() + "'/* 2>&1", &st);
      EXPECT_EQ(st, 0) << out;
      EXPECT_EQ(out, std::to_string(kept_.size()) + "\n");
    }
    storage::SetFlushes(true);
    uMyTile::SetBeep(nullptr);
    uMyTile::Done();
  }
  // A library of two categories; "land" holds 48-tile, 6-tile and 1-tile groups.
  void Build() {
    TTiles g;
    const struct {
      const char *category, *group;
      int tiles;
    } groups[] = {{"land", "sand", 48}, {"land", "grass", 6}, {"land", "rock", 1}, {"water", "sea", 12}};
    int seed = 1;
    for (const auto& x : groups) {
      MakeGroup(g, x.category, x.group, x.tiles, seed++);
      ASSERT_TRUE(g.SaveAll());
    }
  }

  // Every crash point of one save: each leaves `before` or `after`, and the save done again
  // leaves `after`. Returns the number of crash points.
  int EveryCrashPoint(const std::function<bool()>& save, const Contents& after) {
    const std::string lib = TileLibFile;
    const std::vector<uint8_t> bytes = FileBytes(lib);
    const Contents before = *Open(lib);
    std::set<int> seen;
    int k = 1;
    for (;; ++k) {
      SCOPED_TRACE("death before write " + std::to_string(k));
      PutFileBytes(lib, bytes);
      // The tables this process keeps of the file must not be taken for what a crash left.
      EXPECT_TRUE(Open(lib));
      const int result = SaveDyingAt(save, k);
      if (result != 42) {
        EXPECT_EQ(result, 0) << "the save failed without a crash";
        break;
      }
      const std::optional<Contents> now = Open(lib);
      if (!now) {
        ADD_FAILURE() << "the library does not open";
        break;
      }
      const bool isBefore = *now == before, isAfter = *now == after;
      EXPECT_TRUE(isBefore || isAfter) << "neither before nor after the save";
      if (isBefore) seen.insert(0);
      if (isAfter) seen.insert(1);
      if (kept_.insert(FileBytes(lib)).second) fs::copy_file(lib, keptFolder_ / std::to_string(kept_.size()));
      EXPECT_TRUE(save()) << "the save done again";
      EXPECT_EQ(Open(lib), after);
    }
    EXPECT_EQ(seen.count(0), 1u) << "no crash left the library as before";
    EXPECT_GT(k, 10) << "the hook saw too few writes";
    return k - 1;
  }

  testsupport::TempFolder dir_{"group-crash"};
  testsupport::TempFolder keptDir_{"group-crash-kept"};
  const fs::path keptFolder_ = keptDir_.Path();
  std::set<std::vector<uint8_t>> kept_;  // every distinct file the crashes left, once recovered
};

TEST_F(GroupSaveCrash, EveryWriteOfAGroupSaveLeavesTheGroupWholeBeforeOrAfter) {
  Build();
  const Contents built = *Open(TileLibFile);
  struct Row {
    const char* what;
    const char *category, *group;
    int tiles;
  };
  for (const Row& row : {Row{"48-tile group replaced by other tiles", "land", "sand", 48},
                         Row{"1-tile group replaced by 48 tiles", "land", "rock", 48},
                         Row{"new 48-tile group", "water", "lake", 48},
                         Row{"new group in a new category", "sky", "cloud", 10}}) {
    SCOPED_TRACE(row.what);
    TTiles group;
    MakeGroup(group, row.category, row.group, row.tiles, 77);
    const Contents after = Written(built, row.category, row.group, group);
    const std::vector<uint8_t> bytes = FileBytes(TileLibFile);
    EveryCrashPoint([&] { return group.SaveAll(); }, after);
    PutFileBytes(TileLibFile, bytes);
  }
}

// A cut writes each tile as the editor does, skips one it cannot write and commits the rest.
TEST_F(GroupSaveCrash, EveryWriteOfACutWithARefusedTileLeavesTheGroupWholeBeforeOrAfter) {
  Build();
  TTiles cut;
  MakeGroup(cut, "land", "sand", 24, 91);
  cut.GetTile(9)->Path = "land\\sand\\01:1";  // a name the store refuses
  const Contents after = Written(*Open(TileLibFile), "land", "sand", cut);
  const auto save = [&] {
    StgWriteScope scope(TileLibFile);
    int failed = 0;
    for (int i = 0; i < cut.Count(); ++i) failed += cut.GetTile(i)->SaveToLibrary(i == 0) ? 0 : 1;
    return scope.Commit() && failed == 1;
  };
  EveryCrashPoint(save, after);
}

// The first save into a library that does not exist yet: the new file's first change is undone
// like any other.
TEST_F(GroupSaveCrash, EveryWriteOfTheFirstSaveIntoANewLibrary) {
  TTiles group;
  MakeGroup(group, "land", "sand", 48, 5);
  const std::string lib = TileLibFile;
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE("death before write " + std::to_string(k));
    for (const auto& e : fs::directory_iterator(dir_.Path())) fs::remove(e.path());
    const int result = SaveDyingAt([&] { return group.SaveAll(); }, k);
    if (result != 42) {
      EXPECT_EQ(result, 0);
      break;
    }
    // No library, an empty one, or the whole group.
    if (fs::exists(lib)) {
      const std::optional<Contents> now = Open(lib);
      ASSERT_TRUE(now) << "the library does not open";
      EXPECT_TRUE(now->empty() || *now == Written({}, "land", "sand", group));
    }
    EXPECT_TRUE(group.SaveAll()) << "the save done again";
    EXPECT_EQ(Open(lib), Written({}, "land", "sand", group));
  }
  EXPECT_GT(k, 10);
}

}  // namespace
